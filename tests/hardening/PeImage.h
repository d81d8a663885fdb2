#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A PE32 image read from its file bytes, as the loader and a reviewer see it:
// headers, imported libraries, base relocations and the COFF symbol table that
// the linker leaves in an unstripped image.
class PeImage {
public:
    // Keeps a reference to `bytes`, which must outlive the object.
    explicit PeImage(const std::string& bytes);

    // False when the bytes are no PE32 image; nothing else may be asked then.
    bool IsValid() const { return m_nt != nullptr; }
    const IMAGE_NT_HEADERS32& Headers() const { return *m_nt; }

    // The libraries the image imports, directly or delay-loaded.
    std::vector<std::string> ImportedLibraries() const;
    // True when the image carries base relocations: a directory that is not
    // empty and no "relocations stripped" flag.
    bool HasRelocations() const;
    // The relative virtual address of a symbol of the COFF symbol table (its
    // name as the linker writes it, with the leading underscore); 0 when
    // there is no such symbol or no table.
    DWORD SymbolAddress(const std::string& name) const;
    // The number of relative call instructions (E8 rel32) in the code sections
    // that land on `target`.
    size_t CallsTo(DWORD target) const;

private:
    template <typename T> const T* At(size_t offset) const {
        if (offset > m_bytes.size() || m_bytes.size() - offset < sizeof(T))
            return nullptr;
        return reinterpret_cast<const T*>(m_bytes.data() + offset);
    }
    const IMAGE_SECTION_HEADER* Sections() const { return IMAGE_FIRST_SECTION(m_nt); }
    size_t OffsetOf(DWORD rva) const;
    void ReadNames(int entry, size_t recordSize, size_t nameField,
                   std::vector<std::string>* names) const;
    std::string SymbolName(const IMAGE_SYMBOL& symbol) const;

    const std::string& m_bytes;
    const IMAGE_NT_HEADERS32* m_nt = nullptr;
};
