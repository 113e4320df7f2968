// How the C++ runtime's failures end the installer, in place of libstdc++'s
// defaults.
//
// The installer catches no exception: an exception that the library would
// throw (std::bad_alloc from an allocation, std::length_error from a string
// grown past its limit, std::system_error from a thread that cannot start)
// reaches no handler and ends the process through std::terminate and
// std::abort. These definitions end it with std::abort at once, the same end,
// and keep out of the executable what the library's versions bring with
// them (about 100 KB on i686): the C++ demangler that the default terminate
// handler uses to write the exception's type to a standard error stream
// that a windowed program does not have, and the exception classes with
// their strings and messages. The linker takes these definitions before the
// library's; were a library object with one of them still needed, the link
// would fail on the duplicate instead of changing what runs.
#include <bits/functexcept.h>

#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx

namespace std {

void __throw_bad_exception() { std::abort(); }
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_bad_cast() { std::abort(); }
void __throw_bad_typeid() { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_domain_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_runtime_error(const char*) { std::abort(); }
void __throw_range_error(const char*) { std::abort(); }
void __throw_overflow_error(const char*) { std::abort(); }
void __throw_underflow_error(const char*) { std::abort(); }
void __throw_system_error(int) { std::abort(); }

}  // namespace std
