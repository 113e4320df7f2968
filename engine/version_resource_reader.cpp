#include "engine/version_resource_reader.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/scoped_handle.h"

namespace {

// The head of a version resource in its Unicode form, as resource compilers
// write it: the block's sizes and type, its key, then (at a 32-bit boundary)
// the fixed file information.
struct VersionResourceHead {
  WORD wLength;
  WORD wValueLength;
  WORD wType;
  WCHAR szKey[16];  // L"VS_VERSION_INFO"
  WORD wPadding;
  VS_FIXEDFILEINFO fixed;
};
static_assert(offsetof(VersionResourceHead, fixed) == 40);

// The headers are read in one piece of this size; headers that reach
// beyond it are left to the mapping.
constexpr DWORD kHeaderBytes = 4096;
// At most this many entries of one resource directory level are read.
constexpr DWORD kMaxEntries = 512;
constexpr WORD kVersionType = 16;  // RT_VERSION

class FileReader {
 public:
  explicit FileReader(const std::wstring& path)
      : file_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    const DWORD error = file_ ? ERROR_SUCCESS : ::GetLastError();
    missing_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    LARGE_INTEGER size = {};
    if (file_ && ::GetFileSizeEx(file_.Get(), &size)) size_ = static_cast<ULONGLONG>(size.QuadPart);
  }
  ULONGLONG size() const { return size_; }
  bool missing() const { return missing_; }
  // Reads exactly `bytes` at `offset`, all within the file.
  bool ReadAt(ULONGLONG offset, void* buffer, DWORD bytes) const {
    if (!file_ || offset > size_ || bytes > size_ - offset) return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ::ReadFile(file_.Get(), buffer, bytes, &read, &at) && read == bytes;
  }

 private:
  av::ScopedFileHandle file_;
  ULONGLONG size_ = 0;
  bool missing_ = false;
};

// Where the image's relative addresses lie in the file: its section table.
class ImageSections {
 public:
  ImageSections(const BYTE* table, WORD count) : sections_(count) {
    std::memcpy(sections_.data(), table, count * sizeof(IMAGE_SECTION_HEADER));
  }
  // The file offset of `bytes` bytes at `rva`, all inside one section's raw
  // data, as the system's resource lookup in a file mapped as data takes
  // it; false when they lie elsewhere.
  bool FileOffset(DWORD rva, DWORD bytes, ULONGLONG* offset) const {
    for (const IMAGE_SECTION_HEADER& section : sections_) {
      if (rva < section.VirtualAddress) continue;
      const ULONGLONG into = static_cast<ULONGLONG>(rva) - section.VirtualAddress;
      if (into + bytes > section.SizeOfRawData) continue;
      *offset = section.PointerToRawData + into;
      return true;
    }
    return false;
  }

 private:
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

// The resource data directory and the section table from the headers in
// `header` (the file's first bytes, `bytes` of them).
bool FindResourceDirectory(const BYTE* header, DWORD bytes, ULONGLONG file_size, IMAGE_DATA_DIRECTORY* resources,
                           const BYTE** sections, WORD* section_count) {
  IMAGE_DOS_HEADER dos;
  if (bytes < sizeof(dos)) return false;
  std::memcpy(&dos, header, sizeof(dos));
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
  const DWORD nt = static_cast<DWORD>(dos.e_lfanew);
  IMAGE_FILE_HEADER file;
  DWORD signature = 0;
  if (nt > bytes || bytes - nt < sizeof(signature) + sizeof(file) + sizeof(WORD)) return false;
  std::memcpy(&signature, header + nt, sizeof(signature));
  std::memcpy(&file, header + nt + sizeof(signature), sizeof(file));
  if (signature != IMAGE_NT_SIGNATURE) return false;
  const DWORD optional = nt + sizeof(signature) + sizeof(file);
  WORD magic = 0;
  std::memcpy(&magic, header + optional, sizeof(magic));
  // Where the data directories and their count lie in either form.
  DWORD directories = 0;
  DWORD count_at = 0;
  DWORD headers_size_at = 0;
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    directories = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
    count_at = optional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
    headers_size_at = optional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders);
  } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    directories = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
    count_at = optional + offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes);
    headers_size_at = optional + offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders);
  } else {
    return false;
  }
  DWORD directory_count = 0;
  DWORD headers_size = 0;
  if (directories > optional + file.SizeOfOptionalHeader || directories > bytes) return false;
  std::memcpy(&directory_count, header + count_at, sizeof(directory_count));
  std::memcpy(&headers_size, header + headers_size_at, sizeof(headers_size));
  // Headers that claim more than the file are refused by the system's
  // loader, which then reads nothing.
  if (headers_size > file_size) return false;
  const DWORD resource_entry = directories + IMAGE_DIRECTORY_ENTRY_RESOURCE * sizeof(IMAGE_DATA_DIRECTORY);
  if (directory_count <= IMAGE_DIRECTORY_ENTRY_RESOURCE ||
      resource_entry + sizeof(IMAGE_DATA_DIRECTORY) > optional + file.SizeOfOptionalHeader ||
      resource_entry + sizeof(IMAGE_DATA_DIRECTORY) > bytes) {
    return false;
  }
  std::memcpy(resources, header + resource_entry, sizeof(*resources));
  const DWORD table = optional + file.SizeOfOptionalHeader;
  if (table > bytes || (bytes - table) / sizeof(IMAGE_SECTION_HEADER) < file.NumberOfSections) return false;
  *sections = header + table;
  *section_count = file.NumberOfSections;
  return resources->VirtualAddress != 0 && resources->Size != 0;
}

// The resources' directories, read level by level within the resource
// data directory.
class ResourceTree {
 public:
  ResourceTree(const FileReader& reader, const ImageSections& sections, const IMAGE_DATA_DIRECTORY& resources)
      : reader_(reader), sections_(sections), resources_(resources) {}

  // The entries of the directory at `offset` (from the resources' start):
  // false when it cannot be read whole or has more than kMaxEntries.
  bool ReadDirectory(DWORD offset, IMAGE_RESOURCE_DIRECTORY_ENTRY* entries, DWORD* named, DWORD* count) const {
    IMAGE_RESOURCE_DIRECTORY directory;
    if (!Read(offset, &directory, sizeof(directory))) return false;
    *named = directory.NumberOfNamedEntries;
    *count = static_cast<DWORD>(directory.NumberOfNamedEntries) + directory.NumberOfIdEntries;
    if (*count == 0 || *count > kMaxEntries) return false;
    return Read(offset + sizeof(directory), entries, *count * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
  }

  // Reads `bytes` at `offset` from the resources' start, within them.
  bool Read(DWORD offset, void* buffer, DWORD bytes) const {
    if (offset > resources_.Size || bytes > resources_.Size - offset) return false;
    // An address past 4 GiB would wrap round to another section's.
    const ULONGLONG rva = static_cast<ULONGLONG>(resources_.VirtualAddress) + offset;
    ULONGLONG at = 0;
    return rva <= MAXDWORD && sections_.FileOffset(static_cast<DWORD>(rva), bytes, &at) &&
           reader_.ReadAt(at, buffer, bytes);
  }

  // Reads `bytes` at the image address `rva`.
  bool ReadImage(DWORD rva, void* buffer, DWORD bytes) const {
    ULONGLONG at = 0;
    return sections_.FileOffset(rva, bytes, &at) && reader_.ReadAt(at, buffer, bytes);
  }

 private:
  const FileReader& reader_;
  const ImageSections& sections_;
  const IMAGE_DATA_DIRECTORY& resources_;
};

// The offset of the subdirectory of the entry with the id `id` among the id
// entries (which follow the named ones); false where there is none.
bool FindIdDirectory(const IMAGE_RESOURCE_DIRECTORY_ENTRY* entries, DWORD named, DWORD count, WORD id,
                     DWORD* offset) {
  for (DWORD i = named; i < count; ++i) {
    if (entries[i].NameIsString || entries[i].Id != id) continue;
    if (!entries[i].DataIsDirectory) return false;
    *offset = entries[i].OffsetToDirectory;
    return true;
  }
  return false;
}

}  // namespace

bool ReadVersionHead(const void* bytes, DWORD size, VS_FIXEDFILEINFO* fixed) {
  if (bytes == nullptr || size < sizeof(VersionResourceHead)) return false;
  VersionResourceHead head;
  std::memcpy(&head, bytes, sizeof(head));
  if (head.wLength < sizeof(VersionResourceHead) || head.wValueLength != sizeof(VS_FIXEDFILEINFO) ||
      std::wcsncmp(head.szKey, L"VS_VERSION_INFO", 16) != 0 || head.fixed.dwSignature != VS_FFI_SIGNATURE) {
    return false;
  }
  *fixed = head.fixed;
  return true;
}

VersionByReads ReadVersionByReads(const std::wstring& path, VS_FIXEDFILEINFO* fixed) {
  const FileReader reader(path);
  if (reader.missing()) return VersionByReads::kNoFile;
  BYTE header[kHeaderBytes];
  const DWORD header_bytes = reader.size() < kHeaderBytes ? static_cast<DWORD>(reader.size()) : kHeaderBytes;
  if (header_bytes == 0 || !reader.ReadAt(0, header, header_bytes)) return VersionByReads::kLeftToMapping;
  IMAGE_DATA_DIRECTORY resources = {};
  const BYTE* section_table = nullptr;
  WORD section_count = 0;
  if (!FindResourceDirectory(header, header_bytes, reader.size(), &resources, &section_table, &section_count)) {
    return VersionByReads::kLeftToMapping;
  }
  const ImageSections sections(section_table, section_count);
  const ResourceTree tree(reader, sections, resources);
  IMAGE_RESOURCE_DIRECTORY_ENTRY entries[kMaxEntries];
  DWORD named = 0, count = 0, offset = 0;
  // Type, then name: RT_VERSION, then VS_VERSION_INFO.
  if (!tree.ReadDirectory(0, entries, &named, &count) ||
      !FindIdDirectory(entries, named, count, kVersionType, &offset) ||
      !tree.ReadDirectory(offset, entries, &named, &count) ||
      !FindIdDirectory(entries, named, count, VS_VERSION_INFO, &offset) ||
      !tree.ReadDirectory(offset, entries, &named, &count)) {
    return VersionByReads::kLeftToMapping;
  }
  // One language, which every lookup ends at.
  if (count != 1 || entries[0].DataIsDirectory) return VersionByReads::kLeftToMapping;
  IMAGE_RESOURCE_DATA_ENTRY data;
  VersionResourceHead head;
  if (!tree.Read(entries[0].OffsetToData, &data, sizeof(data)) || data.Size < sizeof(head) ||
      !tree.ReadImage(data.OffsetToData, &head, sizeof(head)) || !ReadVersionHead(&head, sizeof(head), fixed)) {
    return VersionByReads::kLeftToMapping;
  }
  return VersionByReads::kFound;
}
