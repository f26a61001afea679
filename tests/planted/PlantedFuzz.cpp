// Planted fault for the fuzz build: an entry point that reads past its buffer for inputs that begin
// with "TORV". The fuzzer must find it from an unrelated seed, and the committed crash input
// (tests/planted/fuzz-crash) must fail it at once.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size >= 4 && data[0] == 'T' && data[1] == 'O' && data[2] == 'R' && data[3] == 'V')
    {
        std::vector<uint8_t> copy (data, data + size);
        return copy.data()[size + 8]; // ASan: heap buffer overflow
    }
    return 0;
}
