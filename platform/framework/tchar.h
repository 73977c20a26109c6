// The program's character kinds. The program is built for 8-bit text: TCHAR is char, and _T()
// leaves a literal as it is.
#pragma once

#include <cstring>

typedef char TCHAR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef char* PTSTR;
typedef const char* PCTSTR;

#ifndef _T
#define _T(x) x
#endif
#ifndef _TEXT
#define _TEXT(x) x
#endif
#ifndef TEXT
#define TEXT(x) x
#endif

#define _tcslen strlen
#define _tcscpy strcpy
#define _tcsncpy strncpy
#define _tcscat strcat
#define _tcscmp strcmp
#define _tcsncmp strncmp
#define _tcschr strchr
#define _tcsrchr strrchr
#define _tcsstr strstr
