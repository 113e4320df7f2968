// av_regcheck: checks one registry key under HKEY_LOCAL_MACHINE in a chosen
// view, for the end-to-end scenarios.
//
//   av_regcheck 32|64 KEY CHECK...
//
// KEY is "HKLM\..." (or the path below HKEY_LOCAL_MACHINE). CHECKs, in any
// order:
//   absent             the key does not exist (no other check may follow)
//   no-values          the key exists and holds no values
//   only               the key holds no values other than those named below
//   sz:NAME=TEXT       NAME is a REG_SZ value whose text is exactly TEXT
//   dword:NAME=NUMBER  NAME is a REG_DWORD value equal to NUMBER (decimal)
//   dword:NAME=*       NAME is a REG_DWORD value above 0
//   sz:NAME=yyyymmdd   NAME is a REG_SZ value holding today's local date (or
//                      yesterday's, for a run that began before midnight)
//   no-value:NAME      the key has no value NAME (also holds when the key is
//                      missing and only such checks are given)
//   subkey:NAME        the key has a subkey NAME
//
// Prints every check with "ok" or "FAIL: ..."; exit code 0 when all hold,
// 1 when one does not, 2 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/local_date.h"

namespace {

using avtest::LocalDateText;

std::wstring Printable(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) {
    if (c == L'\0') {
      out += L"\\0";
    } else {
      out += c;
    }
  }
  return out + L"\"";
}

void Print(const std::wstring& line) {
  // Console output as UTF-8, so that the log stays readable under Wine.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, &bytes[0], size, nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

struct Value {
  bool found = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};

Value Query(HKEY key, const std::wstring& name) {
  Value value;
  DWORD size = 0;
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
    return value;
  }
  value.data.resize(size + 2);
  DWORD got = size;
  if (::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &got) !=
      ERROR_SUCCESS) {
    return value;
  }
  value.data.resize(got);
  value.found = true;
  return value;
}

const wchar_t* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return L"REG_SZ";
    case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
    case REG_DWORD: return L"REG_DWORD";
    case REG_BINARY: return L"REG_BINARY";
    case REG_MULTI_SZ: return L"REG_MULTI_SZ";
    case REG_QWORD: return L"REG_QWORD";
    default: return L"another type";
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    Print(L"usage: av_regcheck 32|64 KEY CHECK...");
    return 2;
  }
  const std::wstring view = argv[1];
  REGSAM sam = KEY_READ;
  if (view == L"32") {
    sam |= KEY_WOW64_32KEY;
  } else if (view == L"64") {
    sam |= KEY_WOW64_64KEY;
  } else {
    Print(L"the view must be 32 or 64");
    return 2;
  }
  std::wstring path = argv[2];
  for (const wchar_t* root : {L"HKLM\\", L"HKEY_LOCAL_MACHINE\\"}) {
    const size_t length = std::wcslen(root);
    if (path.size() > length && ::CompareStringOrdinal(path.c_str(), static_cast<int>(length), root,
                                                       static_cast<int>(length), TRUE) == CSTR_EQUAL) {
      path.erase(0, length);
      break;
    }
  }
  const std::wstring where = L"HKLM\\" + path + L" (" + view + L"-bit view)";

  HKEY key = nullptr;
  const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, sam, &key);
  bool failed = false;
  auto check = [&](bool holds, const std::wstring& what, const std::wstring& saw) {
    Print(holds ? L"ok: " + what : L"FAIL: " + what + L"; " + saw);
    if (!holds) failed = true;
  };

  if (std::wstring(argv[3]) == L"absent") {
    check(opened == ERROR_FILE_NOT_FOUND, where + L" is absent",
          opened == ERROR_SUCCESS ? L"it exists" : L"open gave error " + std::to_wstring(opened));
    if (key) ::RegCloseKey(key);
    return failed ? 1 : 0;
  }
  if (opened == ERROR_FILE_NOT_FOUND) {
    // A missing key has no values: "no-value" checks alone hold.
    bool only_absent_values = true;
    for (int i = 3; i < argc; ++i) {
      if (std::wcsncmp(argv[i], L"no-value:", 9) != 0) only_absent_values = false;
    }
    if (only_absent_values) {
      Print(L"ok: " + where + L" is absent, so none of the named values exists");
      return 0;
    }
  }
  if (opened != ERROR_SUCCESS) {
    Print(L"FAIL: cannot open " + where + L": error " + std::to_wstring(opened));
    return 1;
  }
  Print(L"key " + where);

  bool only = false;
  std::set<std::wstring> named;  // lower case
  auto lower = [](std::wstring text) {
    if (!text.empty()) ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
  };

  for (int i = 3; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const size_t colon = arg.find(L':');
    const std::wstring kind = colon == std::wstring::npos ? arg : arg.substr(0, colon);
    const std::wstring rest = colon == std::wstring::npos ? L"" : arg.substr(colon + 1);
    if (kind == L"only") {
      only = true;
    } else if (kind == L"no-values") {
      DWORD count = 0;
      ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         nullptr, nullptr, nullptr, nullptr);
      check(count == 0, L"no values", std::to_wstring(count) + L" values");
    } else if (kind == L"sz" || kind == L"dword") {
      const size_t equals = rest.find(L'=');
      if (equals == std::wstring::npos) {
        Print(L"bad check " + Printable(arg));
        return 2;
      }
      const std::wstring name = rest.substr(0, equals);
      const std::wstring expected = rest.substr(equals + 1);
      named.insert(lower(name));
      const Value value = Query(key, name);
      const std::wstring what = Printable(name) + L" = " + Printable(expected);
      if (!value.found) {
        check(false, what, L"no such value");
      } else if (kind == L"sz") {
        if (value.type != REG_SZ) {
          check(false, what, std::wstring(L"its type is ") + TypeName(value.type));
          continue;
        }
        std::wstring text(reinterpret_cast<const wchar_t*>(value.data.data()),
                          value.data.size() / sizeof(wchar_t));
        // One terminating null belongs to the stored string.
        const bool terminated = !text.empty() && text.back() == L'\0';
        if (terminated) text.pop_back();
        std::wstring wanted = expected;
        if (wanted == L"yyyymmdd") wanted = text == LocalDateText(1) ? LocalDateText(1) : LocalDateText(0);
        check(text == wanted && terminated, what,
              L"it reads " + Printable(text) + (terminated ? L"" : L" without terminator"));
      } else {
        if (value.type != REG_DWORD || value.data.size() != sizeof(DWORD)) {
          check(false, what, std::wstring(L"its type is ") + TypeName(value.type));
          continue;
        }
        DWORD number = 0;
        std::memcpy(&number, value.data.data(), sizeof number);
        check(expected == L"*" ? number > 0 : std::to_wstring(number) == expected, what,
              L"it is " + std::to_wstring(number));
      }
    } else if (kind == L"no-value") {
      check(!Query(key, rest).found, L"no value " + Printable(rest), L"it exists");
    } else if (kind == L"subkey") {
      HKEY sub = nullptr;
      const LONG result = ::RegOpenKeyExW(key, rest.c_str(), 0, KEY_READ, &sub);
      if (sub) ::RegCloseKey(sub);
      check(result == ERROR_SUCCESS, L"subkey " + Printable(rest),
            L"open gave error " + std::to_wstring(result));
    } else {
      Print(L"bad check " + Printable(arg));
      return 2;
    }
  }

  if (only) {
    std::vector<std::wstring> extra;
    for (DWORD index = 0;; ++index) {
      wchar_t name[16384];
      DWORD length = static_cast<DWORD>(std::size(name));
      if (::RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      if (named.count(lower(std::wstring(name, length))) == 0) extra.emplace_back(name, length);
    }
    std::wstring list;
    for (const std::wstring& name : extra) list += L" " + Printable(name);
    check(extra.empty(), L"no other values", L"also holds" + list);
  }
  ::RegCloseKey(key);
  return failed ? 1 : 0;
}
