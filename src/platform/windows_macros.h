// <windows.h> renames many functions by macro (MessageBox to MessageBoxA, ...), among them names
// the core uses for functions of its own. Including this after <windows.h>, or after a library
// header that brings it along (<bzlib.h> does on Windows), takes those macros back. Elsewhere it
// does nothing. No include guard: each inclusion takes back what a <windows.h> before it defined.
#if defined(_WIN32)
#undef CreateDirectory
#undef ExpandEnvironmentStrings
#undef LoadString
#undef MessageBox
#undef OemToAnsi
#undef ReplaceFile
#endif
