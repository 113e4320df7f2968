// The installer's terminate handler, in place of libstdc++'s default one.
// That one writes the uncaught exception's type, demangled, to the standard
// error stream, which a windowed program does not have, and so brings the
// whole C++ demangler and the C library's formatted output into the
// executable (about 50 KB). Defining it here keeps the library's copy out of
// the link; it ends the process the way the default one does after writing.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
