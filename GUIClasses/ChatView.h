// The HTML conversation view: the empty page every view starts from, the appending of one
// message line, the chat colours, and what keeps peer text harmless on the page.
#pragma once

#include "GUIClasses/WebBrowser2.h"
#include "platform/framework/cstring.h"

#include <string>
#include <string_view>

// The empty page's file, written once at start-up and kept open until the end; its path is
// kept in the machine-wide key "Software\Quillantro\Velor".
extern char g_szChatTemplatePath[MAX_PATH];
void WriteChatTemplateFile();
void CloseChatTemplateFile();

// Starts the view with the right-to-left page and its empty "divAll".
void InitChatView(CWebBrowser2* browser);

// Appends one line. prefix goes before the name (the time of day in the conversation windows);
// english: the text is the sender's HTML and keeps its colour, else it is Persian font code and
// is shown in visual order in black; withColon puts ":" after the name.
void AppendChatLine(LPCTSTR prefix, LPCTSTR name, LPCTSTR text, BOOL english, int colorIndex,
                    CWebBrowser2* browser, BOOL withColon);

COLORREF ChatColor(int index);

// One message line as the page receives it; heading and text are already safe HTML.
std::string FormatChatLine(int number, const std::string& heading, BOOL withColon, COLORREF color,
                           const std::string& text);

// The lines appended program-wide (the last line number given).
int ChatLinesAppended();

// The HTML of an English line as the page may hold it: font (face, size, color), a with an http
// or https href, and br are kept, balanced within the line; every other tag, comment or stray
// character of markup is shown as text.
std::string SanitizeEnglishLine(std::string_view html);
