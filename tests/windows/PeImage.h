#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvelin::test
{

// The parts of a PE file (.exe, .dll, .vst3) that tell how it will load: read from the bytes on
// disk, without loading the file.
struct PeImage
{
    uint16_t machine = 0;         // IMAGE_FILE_MACHINE_*
    uint16_t characteristics = 0; // IMAGE_FILE_*
    uint16_t subsystem = 0;       // IMAGE_SUBSYSTEM_*
    bool pe32Plus = false;
    std::vector<std::string> importedDlls;
    std::vector<std::string> exportedNames;
    bool hasResources = false;
};

// Empty when the file cannot be read or is not a well-formed PE file; `error` then says why.
std::optional<PeImage> readPeImage (const std::wstring& path, std::string& error);

} // namespace torvelin::test
