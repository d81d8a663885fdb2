/*
 * Answers questions about a 32-bit PE image straight from its file bytes, without mapping it. The
 * constructor checks the headers and sets m_nt only when they hold; the other methods work from
 * m_nt and the section table behind it. Tables inside the image name things by relative virtual
 * address, which OffsetOf turns into file offsets, and At gives null for a record that would run
 * past the end of the bytes.
 */
#include "tests/hardening/PeImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

PeImage::PeImage(const std::string& bytes) : m_bytes(bytes) {
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const auto* nt = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE ||
        nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return;
    // The section table follows the optional header, whose size the file header states. With
    // e_lfanew 0x80 and an optional header of 0xE0 bytes it starts at 0x80 + 0x18 + 0xE0 = 0x178.
    const size_t sections = static_cast<size_t>(dos->e_lfanew) +
                            offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                            nt->FileHeader.SizeOfOptionalHeader;
    if (sections + size_t{nt->FileHeader.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER) >
        bytes.size())
        return;
    // Set last, so that a failed check above leaves m_nt null and IsValid() false.
    m_nt = nt;
}

// With a section at address 0x2000 whose data starts at file offset 0x600, address 0x2010 gives
// 0x610.
size_t PeImage::OffsetOf(DWORD rva) const {
    const IMAGE_SECTION_HEADER* section = Sections();
    for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i, ++section) {
        const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
            return rva - section->VirtualAddress + section->PointerToRawData;
    }
    // The file size means "in no section": At finds no room for a record there, and ReadNames
    // tests for it.
    return m_bytes.size();
}

// Walks fixed-size records until one has a zero name field; the directory's own size is not
// consulted. Import records are 20 bytes with the name at 12, delay-load records 32 bytes with the
// name at 4.
void PeImage::ReadNames(int entry, size_t recordSize, size_t nameField,
                        std::vector<std::string>* names) const {
    const IMAGE_DATA_DIRECTORY& directory = m_nt->OptionalHeader.DataDirectory[entry];
    if (directory.VirtualAddress == 0)
        return;
    for (size_t record = OffsetOf(directory.VirtualAddress);; record += recordSize) {
        const auto* nameRva = At<DWORD>(record + nameField);
        if (nameRva == nullptr || *nameRva == 0)
            return;
        const size_t name = OffsetOf(*nameRva);
        if (name >= m_bytes.size())
            return;
        // c_str() has a NUL after the last byte, so a name cut off by the end of the file still
        // ends.
        names->push_back(m_bytes.c_str() + name);
    }
}

std::vector<std::string> PeImage::ImportedLibraries() const {
    std::vector<std::string> names;
    ReadNames(IMAGE_DIRECTORY_ENTRY_IMPORT, sizeof(IMAGE_IMPORT_DESCRIPTOR),
              offsetof(IMAGE_IMPORT_DESCRIPTOR, Name), &names);
    ReadNames(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR),
              offsetof(IMAGE_DELAYLOAD_DESCRIPTOR, DllNameRVA), &names);
    return names;
}

bool PeImage::HasRelocations() const {
    const IMAGE_DATA_DIRECTORY& directory =
        m_nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    if (m_nt->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED)
        return false;
    // A directory no larger than one 8-byte block header has no room for a fixup. The first block
    // must pass the same test below.
    if (directory.VirtualAddress == 0 || directory.Size <= sizeof(IMAGE_BASE_RELOCATION))
        return false;
    const auto* block = At<IMAGE_BASE_RELOCATION>(OffsetOf(directory.VirtualAddress));
    return block != nullptr && block->SizeOfBlock > sizeof(IMAGE_BASE_RELOCATION);
}

// A name of up to eight characters is stored in place; a longer one is an
// offset into the string table that follows the symbols.
std::string PeImage::SymbolName(const IMAGE_SYMBOL& symbol) const {
    if (symbol.N.Name.Short != 0)
        return std::string(reinterpret_cast<const char*>(symbol.N.ShortName),
                           strnlen(reinterpret_cast<const char*>(symbol.N.ShortName), 8));
    const size_t strings = m_nt->FileHeader.PointerToSymbolTable +
                           size_t{m_nt->FileHeader.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
    // Offsets count from the start of the string table, including its leading size field, so
    // nothing is added here.
    const size_t offset = strings + symbol.N.Name.Long;
    if (offset >= m_bytes.size())
        return {};
    return std::string(m_bytes.c_str() + offset,
                       strnlen(m_bytes.c_str() + offset, m_bytes.size() - offset));
}

DWORD PeImage::SymbolAddress(const std::string& name) const {
    const size_t table = m_nt->FileHeader.PointerToSymbolTable;
    if (table == 0)
        return 0;
    for (DWORD i = 0; i < m_nt->FileHeader.NumberOfSymbols; ++i) {
        const auto* symbol = At<IMAGE_SYMBOL>(table + size_t{i} * IMAGE_SIZEOF_SYMBOL);
        if (symbol == nullptr)
            return 0;
        // Positive section numbers count from 1; zero and the negative ones mark undefined,
        // absolute and debug symbols, which have no section address to add to.
        const SHORT section = symbol->SectionNumber;
        if (section > 0 && section <= m_nt->FileHeader.NumberOfSections &&
            SymbolName(*symbol) == name)
            return Sections()[section - 1].VirtualAddress + symbol->Value;
        // Auxiliary records fill slots of the same table and are no symbols. A symbol at 4 with
        // two of them moves i to 6, and the loop goes on at 7.
        i += symbol->NumberOfAuxSymbols;
    }
    return 0;
}

size_t PeImage::CallsTo(DWORD target) const {
    size_t calls = 0;
    const IMAGE_SECTION_HEADER* section = Sections();
    for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i, ++section) {
        if (!(section->Characteristics & IMAGE_SCN_CNT_CODE))
            continue;
        const size_t start = section->PointerToRawData;
        if (start > m_bytes.size())
            continue;
        const size_t size = std::min<size_t>(section->SizeOfRawData, m_bytes.size() - start);
        // Every byte position is tried, as x86 instructions have no alignment; nothing is decoded,
        // so a match rests on the five bytes alone.
        for (size_t at = 0; at + 5 <= size; ++at) {
            if (static_cast<unsigned char>(m_bytes[start + at]) != 0xE8)
                continue;
            int32_t displacement;
            std::memcpy(&displacement, m_bytes.data() + start + at + 1, sizeof(displacement));
            // The displacement counts from the end of the instruction. A call at 0x1010 has next
            // 0x1015, and 0x1EB lands on 0x1200; a backward call works through unsigned
            // wrap-around.
            const DWORD next = section->VirtualAddress + static_cast<DWORD>(at) + 5;
            if (next + static_cast<DWORD>(displacement) == target)
                ++calls;
        }
    }
    return calls;
}
