// The fifteen files the installer carries and how each is installed.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>

// One file embedded as an "AvFILES" resource.
struct InstallFileEntry {
  UINT nResourceId;           // id of the "AvFILES" resource holding the bytes
  UINT nKind;                 // FILE_KIND_* flags
  const wchar_t* pszFileName;  // name of the temporary copy and of the target
  const wchar_t* pszSubPath;   // target folder below Program Files
  const wchar_t* pszAction;    // three letters: handled?, install rule, follow-up
  const wchar_t* pszCondition;  // OS name required by install rule 'o'
  int nResult;                // this run: 0 not handled, 1 handled, -1 failed
};

inline constexpr UINT FILE_KIND_LIBRARY = 0x01;
inline constexpr UINT FILE_KIND_PROGRAM = 0x02;
inline constexpr UINT FILE_KIND_DOCUMENT = 0x04;
inline constexpr UINT FILE_KIND_RUNTIME_PACKAGE = 0x10;
inline constexpr UINT FILE_KIND_THEME = 0x20;
inline constexpr UINT FILE_KIND_PLUGIN_REGISTRATION = 0x40;

inline constexpr int INSTALL_FILE_COUNT = 15;

// Resource type of the embedded payloads.
inline constexpr wchar_t PAYLOAD_RESOURCE_TYPE[] = L"AvFILES";

using InstallFileTable = std::array<InstallFileEntry, INSTALL_FILE_COUNT>;

// The rows a run walks, in order: the installer's table, or a test's own.
// Does not own them; they must outlive the view.
class InstallFileRows {
 public:
  template <size_t N>
  InstallFileRows(std::array<InstallFileEntry, N>& rows)  // NOLINT: any table converts
      : rows_(rows.data()), count_(N) {}

  InstallFileEntry* begin() const { return rows_; }
  InstallFileEntry* end() const { return rows_ + count_; }
  size_t size() const { return count_; }
  InstallFileEntry& operator[](size_t i) const { return rows_[i]; }

 private:
  InstallFileEntry* rows_;
  size_t count_;
};

// The second action letter: when a row's file is put in place.
enum class InstallRule {
  kAlways,                // 'a' and any letter not listed
  kNewerVersion,          // 'v': the payload's file version is higher
  kNewerTime,             // 'd': the payload's last-write time is later
  kNewerVersionAndTime,   // 'b': both, the version first
  kOsCondition,           // 'o': the system's name equals pszCondition
};

// A row's three action letters, read once.
struct InstallAction {
  bool bHandled;          // first letter 'U'; any other skips the row entirely
  InstallRule rule;
  bool bRegistersServer;  // third letter '+': register as a COM server
};

// Decodes `action`; a missing letter counts as one that asks for nothing.
InstallAction DecodeAction(const wchar_t* action);

// The table in order of extraction, installation and progress display. Only
// the worker writes nResult.
InstallFileTable& GetInstallFileTable();
