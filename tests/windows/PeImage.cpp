/*
 * Loads the whole file into memory and picks the machine, subsystem, imported DLLs, exported names
 * and resource flag out of its PE structures. Reader does the bounded copying; readPeImage walks
 * the headers in file order, because each one gives the place or size of the next. The section
 * table must reach Reader before a directory is followed: directories hold relative virtual
 * addresses, and offsetOf can turn those into file offsets only through the sections. A failed
 * header check ends the parse with an empty result and a reason in error.
 */
#include "PeImage.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace torvelin::test
{

namespace
{
    class Reader
    {
    public:
        explicit Reader (std::vector<uint8_t> b) : bytes (std::move (b)) {}

        template <typename T>
        bool read (size_t offset, T& out) const
        {
            // Testing offset first keeps the subtraction from wrapping. With 100 bytes, offset 98
            // and a 4-byte T, 100 - 98 = 2 is less than 4 and the read is refused; offset + sizeof
            // (T) could overflow for a huge offset.
            if (offset > bytes.size() || bytes.size() - offset < sizeof (T))
                return false;
            // Copied rather than cast, since a file offset need not be aligned for T.
            std::memcpy (&out, bytes.data() + offset, sizeof (T));
            return true;
        }

        // A NUL-terminated string at a file offset, bounded by the file's end.
        bool readString (size_t offset, std::string& out) const
        {
            out.clear();
            for (size_t i = offset; i < bytes.size(); ++i)
            {
                if (bytes[i] == 0)
                    return true;
                out.push_back ((char) bytes[i]);
            }
            // No NUL before the end counts as failure, though out then holds the characters read
            // so far. An offset past the end also lands here, with out empty.
            return false;
        }

        // Until this has run the table is empty and offsetOf finds nothing.
        void setSections (std::vector<IMAGE_SECTION_HEADER> s) { sections = std::move (s); }

        // Maps a relative virtual address to a file offset through the section table.
        std::optional<size_t> offsetOf (uint32_t rva) const
        {
            for (const auto& s : sections)
            {
                // Either size may be the larger: the raw size through rounding up to the file
                // alignment, the virtual size through a zero-filled tail.
                const uint32_t size = std::max (s.Misc.VirtualSize, s.SizeOfRawData);
                if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size)
                {
                    // Example: a section at 0x2000 with 0x200 raw bytes at file offset 0x600.
                    // Address 0x2010 gives delta 0x10 and offset 0x610; address 0x2300 gives delta
                    // 0x300, which has no byte on disk.
                    const uint32_t delta = rva - s.VirtualAddress;
                    if (delta >= s.SizeOfRawData)
                        return std::nullopt; // in the zero-filled tail: not on disk
                    return (size_t) s.PointerToRawData + delta;
                }
            }
            return std::nullopt;
        }

    private:
        std::vector<uint8_t> bytes;
        std::vector<IMAGE_SECTION_HEADER> sections;
    };
}

std::optional<PeImage> readPeImage (const std::wstring& path, std::string& error)
{
    std::ifstream in (path.c_str(), std::ios::binary);
    if (! in)
    {
        error = "cannot open the file";
        return std::nullopt;
    }
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    Reader r (std::vector<uint8_t> ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>()));

    IMAGE_DOS_HEADER dos {};
    if (! r.read (0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
    {
        error = "no MZ header";
        return std::nullopt;
    }

    // e_lfanew is signed: a negative value becomes a huge offset, which the signature read below
    // refuses before anything is added to it.
    const size_t nt = (size_t) dos.e_lfanew;
    DWORD signature = 0;
    IMAGE_FILE_HEADER file {};
    if (! r.read (nt, signature) || signature != IMAGE_NT_SIGNATURE || ! r.read (nt + sizeof (DWORD), file))
    {
        error = "no PE header";
        return std::nullopt;
    }

    PeImage image;
    image.machine = file.Machine;
    image.characteristics = file.Characteristics;

    const size_t optionalAt = nt + sizeof (DWORD) + sizeof (IMAGE_FILE_HEADER);
    IMAGE_OPTIONAL_HEADER64 opt {};
    // A 32-bit image normally stops at the size test, as its optional header has 224 bytes and
    // this one 240.
    if (file.SizeOfOptionalHeader < sizeof (opt) || ! r.read (optionalAt, opt) || opt.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    {
        error = "not a 64-bit (PE32+) image";
        return std::nullopt;
    }
    image.pe32Plus = true;
    image.subsystem = opt.Subsystem;

    std::vector<IMAGE_SECTION_HEADER> sections (file.NumberOfSections);
    // The section table starts after the size the file declares, which may be larger than sizeof
    // (opt).
    const size_t sectionsAt = optionalAt + file.SizeOfOptionalHeader;
    for (size_t i = 0; i < sections.size(); ++i)
        if (! r.read (sectionsAt + i * sizeof (IMAGE_SECTION_HEADER), sections[i]))
        {
            error = "truncated section table";
            return std::nullopt;
        }
    r.setSections (std::move (sections));

    // An entry beyond the declared count comes back zeroed, so callers treat it like a directory
    // that is absent.
    auto directory = [&] (int index) -> IMAGE_DATA_DIRECTORY {
        if ((DWORD) index >= opt.NumberOfRvaAndSizes)
            return {};
        return opt.DataDirectory[index];
    };

    if (const auto imports = directory (IMAGE_DIRECTORY_ENTRY_IMPORT); imports.VirtualAddress != 0)
    {
        const auto at = r.offsetOf (imports.VirtualAddress);
        if (! at)
        {
            error = "import table outside the file";
            return std::nullopt;
        }
        // The table carries no count. The loop ends at the closing entry or at a failed read, so
        // the file's length bounds it.
        for (size_t i = 0;; ++i)
        {
            IMAGE_IMPORT_DESCRIPTOR d {};
            if (! r.read (*at + i * sizeof (d), d))
            {
                error = "truncated import table";
                return std::nullopt;
            }
            if (d.Name == 0)
                break; // the all-zero entry ends the table
            std::string name;
            const auto nameAt = r.offsetOf (d.Name);
            if (! nameAt || ! r.readString (*nameAt, name))
            {
                error = "bad imported DLL name";
                return std::nullopt;
            }
            image.importedDlls.push_back (name);
        }
    }

    if (const auto exports = directory (IMAGE_DIRECTORY_ENTRY_EXPORT); exports.VirtualAddress != 0)
    {
        IMAGE_EXPORT_DIRECTORY e {};
        const auto at = r.offsetOf (exports.VirtualAddress);
        const auto namesAt = at && r.read (*at, e) ? r.offsetOf (e.AddressOfNames) : std::nullopt;
        // A DLL that exports by ordinal only has no name table; that is accepted, and the loop
        // below then runs zero times.
        if (! namesAt && e.NumberOfNames != 0)
        {
            error = "bad export table";
            return std::nullopt;
        }
        for (DWORD i = 0; i < e.NumberOfNames; ++i)
        {
            DWORD nameRva = 0;
            std::string name;
            // Two steps: the name table holds 4-byte addresses, and each of those must be
            // translated again to reach the text.
            const auto nameAt = r.read (*namesAt + i * sizeof (DWORD), nameRva) ? r.offsetOf (nameRva) : std::nullopt;
            if (! nameAt || ! r.readString (*nameAt, name))
            {
                error = "bad exported name";
                return std::nullopt;
            }
            image.exportedNames.push_back (name);
        }
    }

    const auto resources = directory (IMAGE_DIRECTORY_ENTRY_RESOURCE);
    // Judged from the directory entry alone; the resource tree is not walked.
    image.hasResources = resources.VirtualAddress != 0 && resources.Size != 0;
    return image;
}

} // namespace torvelin::test
