#pragma once

namespace torvelin::platform
{

// Keeps the module that holds this code (the plug-in file or the program) loaded until the process
// ends, even after the host releases it. Runs once per process; later calls return the first result.
// A failure is harmless: the module then unloads whenever the host decides.
bool pinModuleOnce() noexcept;

} // namespace torvelin::platform
