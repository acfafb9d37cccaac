// Wide-text literals: 16-bit UTF-16 units on every target.
#pragma once

#ifdef _WIN32
#define W(text) L##text
#else
#define W(text) u##text
#endif
