// The private folder that holds the extracted payloads.
#pragma once

#include <string>

// Access list of the folder: full control for Administrators and SYSTEM,
// inherited by what it holds; protected, so nothing of the parent's applies.
inline constexpr wchar_t PRIVATE_FOLDER_SDDL[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// A new folder inside the temporary folder, created with an access list that
// admits only the Administrators group and SYSTEM. The user's temporary
// folder is writable by that user's unelevated programs; a private folder
// keeps them from replacing a payload between extraction and copy.
class PayloadFolder {
 public:
  PayloadFolder() = default;
  PayloadFolder(const PayloadFolder&) = delete;
  PayloadFolder& operator=(const PayloadFolder&) = delete;
  ~PayloadFolder() { Remove(); }

  // Creates a folder with a unique name below `parent` (which ends with a
  // backslash). 0 on success, else the system error; on failure Path() is empty.
  unsigned long Create(const std::wstring& parent);

  // The folder with a trailing backslash, or empty before Create.
  const std::wstring& Path() const { return path_; }

  // Deletes the copies of the install file table and then the folder itself.
  void Remove();

 private:
  std::wstring path_;
};
