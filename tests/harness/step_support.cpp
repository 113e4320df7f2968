#include "tests/harness/step_support.h"

#include "tests/harness/text.h"

namespace harness {
namespace {

constexpr DWORD kPollMs = 50;

}  // namespace

bool ParseNumber(const std::wstring& word, long long* value) {
  if (word.empty()) return false;
  wchar_t* end = nullptr;
  *value = wcstoll(word.c_str(), &end, 0);
  return *end == L'\0';
}

bool MillisecondsArg(const Args& args, size_t index, DWORD* ms, std::wstring* detail) {
  long long value = 0;
  if (!ParseNumber(args[index], &value) || value < 0) {
    *detail = L"not a number of milliseconds: " + Quote(args[index]);
    return false;
  }
  *ms = static_cast<DWORD>(value);
  return true;
}

bool ControlIdArg(const Args& args, size_t index, int* id, std::wstring* detail) {
  long long value = 0;
  if (!ParseNumber(args[index], &value)) {
    *detail = L"not a control id: " + Quote(args[index]);
    return false;
  }
  *id = static_cast<int>(value);
  return true;
}

bool YesNoArg(const Args& args, size_t index, bool* value, std::wstring* detail) {
  if (args[index] != L"yes" && args[index] != L"no") {
    *detail = L"expected yes or no, not " + Quote(args[index]);
    return false;
  }
  *value = args[index] == L"yes";
  return true;
}

bool Await(DWORD ms, const std::function<bool(std::wstring*)>& check, std::wstring* state, DWORD* waited) {
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    const bool ok = check(state);
    *waited = static_cast<DWORD>(::GetTickCount64() - start);
    if (ok || *waited >= ms) return ok;
    ::Sleep(kPollMs);
  }
}

std::wstring After(DWORD waited) { return L"after " + std::to_wstring(waited) + L" ms"; }

std::wstring SystemError(DWORD code) {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const av::ScopedLocalMemory owner(text);
  std::wstring message = L"error " + std::to_wstring(code);
  if (text) {
    std::wstring body = text;
    while (!body.empty() && (body.back() == L'\n' || body.back() == L'\r')) body.pop_back();
    message += L": " + body;
  }
  return message;
}

}  // namespace harness
