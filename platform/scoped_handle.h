// Move-only owners for the Win32 handles the installer opens.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <utility>

namespace av {

// Owns one value of a handle-like type; Traits says which value means "none"
// and how to release it.
template <typename Traits>
class ScopedResource {
 public:
  using Type = typename Traits::Type;

  ScopedResource() noexcept : value_(Traits::Invalid()) {}
  explicit ScopedResource(Type value) noexcept : value_(value) {}
  ScopedResource(ScopedResource&& other) noexcept : value_(other.Release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ~ScopedResource() { Reset(); }

  bool IsValid() const noexcept { return value_ != Traits::Invalid(); }
  explicit operator bool() const noexcept { return IsValid(); }
  Type Get() const noexcept { return value_; }

  // Gives up ownership without releasing.
  Type Release() noexcept { return std::exchange(value_, Traits::Invalid()); }

  void Reset(Type value = Traits::Invalid()) noexcept {
    if (IsValid()) Traits::Free(value_);
    value_ = value;
  }

 private:
  Type value_;
};

struct KernelHandleTraits {  // processes, threads, events, mutexes: null means none
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { ::CloseHandle(h); }
};

struct FileHandleTraits {  // files and snapshots: INVALID_HANDLE_VALUE means none
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Free(Type h) { ::CloseHandle(h); }
};

struct FindHandleTraits {  // FindFirstFileW searches
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Free(Type h) { ::FindClose(h); }
};

struct LibraryTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { ::FreeLibrary(h); }
};

struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { ::LocalFree(h); }
};

struct CoTaskMemoryTraits {  // memory a COM or shell call allocated for the caller
  using Type = void*;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { ::CoTaskMemFree(h); }
};

struct SidTraits {  // SIDs from AllocateAndInitializeSid
  using Type = PSID;
  static Type Invalid() { return nullptr; }
  static void Free(Type h) { ::FreeSid(h); }
};

using ScopedHandle = ScopedResource<KernelHandleTraits>;
using ScopedFileHandle = ScopedResource<FileHandleTraits>;
using ScopedFindHandle = ScopedResource<FindHandleTraits>;
using ScopedLibrary = ScopedResource<LibraryTraits>;
using ScopedLocalMemory = ScopedResource<LocalMemoryTraits>;
using ScopedSid = ScopedResource<SidTraits>;
using ScopedCoTaskMemory = ScopedResource<CoTaskMemoryTraits>;

// Owns one reference to a COM interface.
template <typename Interface>
class ScopedComPtr {
 public:
  ScopedComPtr() = default;
  ~ScopedComPtr() { Reset(); }
  ScopedComPtr(ScopedComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ScopedComPtr& operator=(ScopedComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ScopedComPtr(const ScopedComPtr&) = delete;
  ScopedComPtr& operator=(const ScopedComPtr&) = delete;

  Interface* operator->() const { return pointer_; }
  Interface* Get() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For the out-parameter of CoCreateInstance and QueryInterface; releases
  // what was held first.
  void** Receive() {
    Reset();
    return reinterpret_cast<void**>(&pointer_);
  }
  void Reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }

 private:
  Interface* pointer_ = nullptr;
};

}  // namespace av
