// The resource file reader, the program's resource set and the win32-like resource calls.
#include "platform/res/resource.h"

#include "platform/gdi/surface.h"
#include "platform/gdi/wingdi.h"
#include "platform/win/winbase.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

namespace velor::platform {

namespace {

namespace fs = std::filesystem;

// text holds a word's spelling, a string's unescaped content or a number's spelling; it is empty
// for kBar and kEnd. line is the line where the token starts.
struct Token {
    enum Kind { kWord, kNumber, kString, kBar, kEnd } kind = kEnd;
    std::string text;
    long long number = 0;
    int line = 0;
};

// These are the symbolic names that Number and accelerator keys accept. Lookup is exact and
// case-sensitive, so "ws_child" is an unknown word.
const std::map<std::string, long long>& Names()
{
    static const std::map<std::string, long long> names = {
        {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
        {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000}, {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000},
        {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},
        {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000},
        {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
        {"WS_EX_TOPMOST", 0x8}, {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_CLIENTEDGE", 0x200},
        {"WS_EX_RTLREADING", 0x2000}, {"WS_EX_LAYOUTRTL", 0x00400000}, {"WS_EX_APPWINDOW", 0x40000},
        {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80}, {"DS_CENTER", 0x800},
        {"BS_PUSHBUTTON", 0}, {"BS_DEFPUSHBUTTON", 1}, {"BS_CHECKBOX", 2}, {"BS_AUTOCHECKBOX", 3},
        {"BS_RADIOBUTTON", 4}, {"BS_AUTORADIOBUTTON", 9}, {"BS_OWNERDRAW", 0xB}, {"BS_GROUPBOX", 7},
        {"ES_LEFT", 0}, {"ES_CENTER", 1}, {"ES_RIGHT", 2}, {"ES_MULTILINE", 4}, {"ES_PASSWORD", 0x20},
        {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80}, {"ES_READONLY", 0x800},
        {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
        {"SS_LEFT", 0}, {"SS_CENTER", 1}, {"SS_RIGHT", 2}, {"SS_BITMAP", 0xE}, {"SS_NOTIFY", 0x100},
        {"CBS_DROPDOWN", 2}, {"CBS_DROPDOWNLIST", 3}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_HASSTRINGS", 0x200}, {"CBS_SORT", 0x100}, {"CBS_AUTOHSCROLL", 0x40},
        {"VK_BACK", 0x08}, {"VK_TAB", 0x09}, {"VK_RETURN", 0x0D}, {"VK_ESCAPE", 0x1B},
        {"VK_SPACE", 0x20}, {"VK_DELETE", 0x2E}, {"VK_INSERT", 0x2D}, {"VK_F1", 0x70},
        {"VK_F2", 0x71}, {"VK_F3", 0x72}, {"VK_F4", 0x73}, {"VK_F5", 0x74}, {"VK_F6", 0x75},
        {"VK_F7", 0x76}, {"VK_F8", 0x77}, {"VK_F9", 0x78}, {"VK_F10", 0x79}, {"VK_F11", 0x7A},
        {"VK_F12", 0x7B}, {"VK_UP", 0x26}, {"VK_DOWN", 0x28}, {"VK_LEFT", 0x25}, {"VK_RIGHT", 0x27},
    };
    return names;
}

// Splits text into tokens with one token of lookahead. Errors go into the shared vector as
// "file:line: message". s_ is a reference, so the text must outlive the lexer; ParseFile keeps
// both in the same scope.
class Lexer {
public:
    Lexer(const std::string& text, std::string file, std::vector<std::string>& errors)
        : s_(text), file_(std::move(file)), errors_(errors)
    {
    }

    // A token read by Peek is handed out once by the next Next, so Peek followed by Next yields
    // the same token.
    Token Next()
    {
        if (peeked_) {
            peeked_ = false;
            return peek_;
        }
        return Read();
    }
    const Token& Peek()
    {
        if (!peeked_) {
            peek_ = Read();
            peeked_ = true;
        }
        return peek_;
    }
    void Error(int line, const std::string& what)
    {
        errors_.push_back(file_ + ":" + std::to_string(line) + ": " + what);
    }
    const std::string& File() const { return file_; }

private:
    Token Read()
    {
        // The loop runs again after each comment, because whitespace and further comments may
        // follow it. Comments start with '#' or "//" and run to the end of the line.
        for (;;) {
            while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) {
                if (s_[i_] == '\n')
                    ++line_;
                ++i_;
            }
            if (i_ < s_.size() && (s_[i_] == '#' || (s_[i_] == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/'))) {
                while (i_ < s_.size() && s_[i_] != '\n')
                    ++i_;
                continue;
            }
            break;
        }
        Token t;
        // The line is taken after the skipping, so it is the line where the token itself starts.
        t.line = line_;
        if (i_ >= s_.size())
            return t;
        char c = s_[i_];
        if (c == '|') {
            ++i_;
            t.kind = Token::kBar;
            return t;
        }
        if (c == '"') {
            t.kind = Token::kString;
            ++i_;
            while (i_ < s_.size() && s_[i_] != '"') {
                char ch = s_[i_++];
                if (ch == '\n') {
                    Error(t.line, "string runs past the end of the line");
                    ++line_;
                    break;
                }
                // A backslash that is the last character of the text is kept as it is.
                if (ch != '\\' || i_ >= s_.size()) {
                    t.text += ch;
                    continue;
                }
                char e = s_[i_++];
                switch (e) {
                case 'n': t.text += '\n'; break;
                case 'r': t.text += '\r'; break;
                case 't': t.text += '\t'; break;
                case '0': t.text += '\0'; break;
                case 'x': {
                    int v = 0, n = 0;
                    while (n < 2 && i_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
                        v = v * 16 + (std::isdigit(static_cast<unsigned char>(s_[i_])) ? s_[i_] - '0' : (std::tolower(s_[i_]) - 'a' + 10));
                        ++i_;
                        ++n;
                    }
                    if (n == 0)
                        Error(line_, "\\x without hex digits");
                    t.text += char(v);
                    break;
                }
                default: t.text += e; break;
                }
            }
            if (i_ < s_.size() && s_[i_] == '"')
                ++i_;
            return t;
        }
        // A word runs up to whitespace, '|' or '"'. So "WS_CHILD|WS_VISIBLE" becomes three tokens:
        // a word, a bar and a word.
        size_t start = i_;
        while (i_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[i_])) && s_[i_] != '|' && s_[i_] != '"')
            ++i_;
        t.text = s_.substr(start, i_ - start);
        char* end = nullptr;
        // Base 0 accepts decimal, 0x hex and leading-zero octal, so "010" is 8. A token is a
        // number only if it starts with a digit or '-' and strtoll uses all of it; "12px" and a
        // lone "-" are words.
        long long v = std::strtoll(t.text.c_str(), &end, 0);
        if ((std::isdigit(static_cast<unsigned char>(t.text[0])) || t.text[0] == '-') && end && *end == 0) {
            t.kind = Token::kNumber;
            t.number = v;
        } else {
            t.kind = Token::kWord;
        }
        return t;
    }

    const std::string& s_;
    std::string file_;
    std::vector<std::string>& errors_;
    size_t i_ = 0;
    int line_ = 1;
    bool peeked_ = false;
    Token peek_;
};

// Fills one ResourceSet from a file and everything it includes. The errors and the set of seen
// files are shared by the whole recursion. An error never stops parsing: it is reported and the
// parse goes on with the next token.
class Parser {
public:
    Parser(ResourceSet& set, std::vector<std::string>& errors, std::set<std::string>& seen)
        : set_(set), errors_(errors), seen_(seen)
    {
    }

    void ParseFile(const std::string& path)
    {
        // The path is made canonical so a file reached by different relative paths counts once. A
        // second include of a file, including a cycle, is reported and skipped.
        std::string canonical = fs::weakly_canonical(path).string();
        if (!seen_.insert(canonical).second) {
            errors_.push_back(path + ": included twice");
            return;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            errors_.push_back(path + ": cannot be read");
            return;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        Lexer lex(text, path, errors_);
        // INCLUDE targets and resource file names are resolved against the folder of the file that
        // names them.
        fs::path dir = fs::path(path).parent_path();
        for (;;) {
            Token t = lex.Next();
            if (t.kind == Token::kEnd)
                break;
            // A stray token at the top level is reported and skipped one token at a time.
            if (t.kind != Token::kWord) {
                lex.Error(t.line, "expected a statement, found '" + t.text + "'");
                continue;
            }
            if (t.text == "INCLUDE")
                ParseFile((dir / String(lex, t)).string());
            else if (t.text == "BITMAP" || t.text == "CURSOR" || t.text == "ICON")
                Image(lex, t, dir);
            else if (t.text == "FONT")
                Font(lex, t, dir);
            else if (t.text == "STRINGTABLE")
                Strings(lex);
            else if (t.text == "DIALOG")
                Dialog(lex, t);
            else if (t.text == "MENU")
                Menu(lex, t);
            else if (t.text == "ACCELERATORS")
                Accelerators(lex, t);
            else
                lex.Error(t.line, "unknown statement '" + t.text + "'");
        }
    }

private:
    // Terms joined by '|' are ORed, so "WS_CHILD | WS_VISIBLE | 4" works. A bad term is consumed
    // and reported, and the value so far is returned. The line of at is used when the file ended.
    long long Number(Lexer& lex, const Token& at)
    {
        // A number is a sum of '|'-joined terms: numbers or known names.
        long long value = 0;
        for (;;) {
            Token t = lex.Next();
            if (t.kind == Token::kNumber) {
                value |= t.number;
            } else if (t.kind == Token::kWord && Names().count(t.text)) {
                value |= Names().at(t.text);
            } else {
                lex.Error(t.kind == Token::kEnd ? at.line : t.line, "expected a number, found '" + t.text + "'");
                return value;
            }
            if (lex.Peek().kind != Token::kBar)
                return value;
            lex.Next();
        }
    }
    std::string String(Lexer& lex, const Token& at)
    {
        Token t = lex.Next();
        if (t.kind != Token::kString) {
            lex.Error(t.kind == Token::kEnd ? at.line : t.line, "expected a quoted text");
            return {};
        }
        return t.text;
    }
    bool PeekWord(Lexer& lex, const char* word) { return lex.Peek().kind == Token::kWord && lex.Peek().text == word; }

    // Only reports a duplicate and never changes map. The first definition of an id wins, and
    // later ones are dropped.
    template <class M>
    bool Claim(Lexer& lex, M& map, int id, int line, const char* kind)
    {
        if (map.count(id)) {
            lex.Error(line, std::string("duplicate ") + kind + " id " + std::to_string(id));
            return false;
        }
        return true;
    }

    // Only records the id and the path; the file is opened later, by CheckResources and the Load
    // calls. A CURSOR also takes its hot spot, x then y.
    void Image(Lexer& lex, const Token& t, const fs::path& dir)
    {
        ImageResource r;
        r.id = int(Number(lex, t));
        r.file = (dir / String(lex, t)).string();
        if (t.text == "CURSOR") {
            r.hotX = int(Number(lex, t));
            r.hotY = int(Number(lex, t));
        }
        auto& map = t.text == "BITMAP" ? set_.bitmaps : t.text == "CURSOR" ? set_.cursors : set_.icons;
        if (Claim(lex, map, r.id, t.line, t.text.c_str()))
            map[r.id] = r;
    }

    // Unlike images, a font file is read whole while parsing. A file that cannot be read is
    // reported, and the font is not added.
    void Font(Lexer& lex, const Token& t, const fs::path& dir)
    {
        RawResource r;
        r.id = int(Number(lex, t));
        r.file = (dir / String(lex, t)).string();
        std::ifstream in(r.file, std::ios::binary);
        if (!in) {
            lex.Error(t.line, "cannot read " + r.file);
            return;
        }
        r.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (Claim(lex, set_.fonts, r.id, t.line, "FONT"))
            set_.fonts[r.id] = std::move(r);
    }

    // Reads number and quoted-text pairs until END. Any other token is reported and skipped. The
    // end of the file reports and stops.
    void Strings(Lexer& lex)
    {
        for (;;) {
            Token t = lex.Next();
            if (t.kind == Token::kWord && t.text == "END")
                return;
            if (t.kind != Token::kNumber) {
                lex.Error(t.line, "expected a string id or END");
                if (t.kind == Token::kEnd)
                    return;
                continue;
            }
            std::string s = String(lex, t);
            if (Claim(lex, set_.strings, int(t.number), t.line, "string"))
                set_.strings[int(t.number)] = s;
        }
    }

    // Reads an id, x, y, cx and cy, then fields until END. A missing END is reported at the DIALOG
    // line, and the dialog is still stored.
    void Dialog(Lexer& lex, const Token& at)
    {
        DialogTemplate d;
        d.id = int(Number(lex, at));
        d.x = int(Number(lex, at));
        d.y = int(Number(lex, at));
        d.cx = int(Number(lex, at));
        d.cy = int(Number(lex, at));
        for (;;) {
            Token t = lex.Next();
            if (t.kind == Token::kEnd) {
                lex.Error(at.line, "DIALOG without END");
                break;
            }
            if (t.kind != Token::kWord) {
                lex.Error(t.line, "unexpected '" + t.text + "' in a dialog");
                continue;
            }
            if (t.text == "END")
                break;
            if (t.text == "CLASS")
                d.className = String(lex, t);
            else if (t.text == "CAPTION")
                d.caption = String(lex, t);
            else if (t.text == "STYLE")
                d.style = DWORD(Number(lex, t));
            else if (t.text == "EXSTYLE")
                d.exStyle = DWORD(Number(lex, t));
            else if (t.text == "FONT") {
                d.fontSize = int(Number(lex, t));
                d.fontFace = String(lex, t);
            } else if (t.text == "BACKGROUND")
                d.background = int(Number(lex, t));
            else if (t.text == "CONTROL") {
                DialogItem item;
                item.id = int(Number(lex, t));
                item.className = String(lex, t);
                item.text = String(lex, t);
                item.x = int(Number(lex, t));
                item.y = int(Number(lex, t));
                item.cx = int(Number(lex, t));
                item.cy = int(Number(lex, t));
                // STYLE, EXSTYLE and INIT may follow a control in any order and may repeat. Peek
                // leaves any other word for the dialog's own loop. INIT collects the quoted
                // strings that follow it.
                for (;;) {
                    if (PeekWord(lex, "STYLE")) {
                        lex.Next();
                        item.style = DWORD(Number(lex, t));
                    } else if (PeekWord(lex, "EXSTYLE")) {
                        lex.Next();
                        item.exStyle = DWORD(Number(lex, t));
                    } else if (PeekWord(lex, "INIT")) {
                        lex.Next();
                        while (lex.Peek().kind == Token::kString)
                            item.init.push_back(lex.Next().text);
                    } else {
                        break;
                    }
                }
                d.items.push_back(std::move(item));
            } else
                lex.Error(t.line, "unknown dialog field '" + t.text + "'");
        }
        if (Claim(lex, set_.dialogs, d.id, at.line, "DIALOG"))
            set_.dialogs[d.id] = std::move(d);
    }

    // POPUP parses its children by recursing up to its own END. ITEM takes an id, while POPUP
    // keeps the default one. Any number of GRAYED and CHECKED words may follow the text.
    void MenuItems(Lexer& lex, const Token& at, std::vector<MenuItemResource>& items)
    {
        for (;;) {
            Token t = lex.Next();
            if (t.kind == Token::kEnd) {
                lex.Error(at.line, "MENU without END");
                return;
            }
            if (t.kind != Token::kWord) {
                lex.Error(t.line, "unexpected '" + t.text + "' in a menu");
                continue;
            }
            if (t.text == "END")
                return;
            MenuItemResource item;
            if (t.text == "SEPARATOR") {
                item.flags = MF_SEPARATOR;
            } else if (t.text == "ITEM" || t.text == "POPUP") {
                if (t.text == "ITEM")
                    item.id = UINT(Number(lex, t));
                item.text = String(lex, t);
                while (PeekWord(lex, "GRAYED") || PeekWord(lex, "CHECKED")) {
                    item.flags |= lex.Next().text == "GRAYED" ? MF_GRAYED : MF_CHECKED;
                }
                if (t.text == "POPUP") {
                    item.flags |= MF_POPUP;
                    MenuItems(lex, t, item.children);
                }
            } else {
                lex.Error(t.line, "unknown menu entry '" + t.text + "'");
                continue;
            }
            items.push_back(std::move(item));
        }
    }

    void Menu(Lexer& lex, const Token& at)
    {
        MenuResource m;
        m.id = int(Number(lex, at));
        MenuItems(lex, at, m.items);
        if (Claim(lex, set_.menus, m.id, at.line, "MENU"))
            set_.menus[m.id] = std::move(m);
    }

    void Accelerators(Lexer& lex, const Token& at)
    {
        // Each entry is a key, then a command number, then any modifier words. The key may be a
        // one-character string, a number or a known name, so VK_F1 gives 0x70.
        int id = int(Number(lex, at));
        std::vector<AccelResource> table;
        for (;;) {
            Token t = lex.Next();
            if (t.kind == Token::kEnd) {
                lex.Error(at.line, "ACCELERATORS without END");
                break;
            }
            if (t.kind == Token::kWord && t.text == "END")
                break;
            AccelResource a;
            if (t.kind == Token::kString && t.text.size() == 1) {
                a.key = WORD(static_cast<unsigned char>(t.text[0]));
            } else if (t.kind == Token::kNumber) {
                a.key = WORD(t.number);
            } else if (t.kind == Token::kWord && Names().count(t.text)) {
                a.key = WORD(Names().at(t.text));
            } else {
                lex.Error(t.line, "expected a key, found '" + t.text + "'");
                continue;
            }
            a.cmd = WORD(Number(lex, t));
            for (;;) {
                if (PeekWord(lex, "VIRTKEY"))
                    a.fVirt |= FVIRTKEY;
                else if (PeekWord(lex, "CONTROL"))
                    a.fVirt |= FCONTROL;
                else if (PeekWord(lex, "SHIFT"))
                    a.fVirt |= FSHIFT;
                else if (PeekWord(lex, "ALT"))
                    a.fVirt |= FALT;
                else
                    break;
                lex.Next();
            }
            table.push_back(a);
        }
        if (Claim(lex, set_.accelerators, id, at.line, "ACCELERATORS"))
            set_.accelerators[id] = std::move(table);
    }

    ResourceSet& set_;
    std::vector<std::string>& errors_;
    std::set<std::string>& seen_;
};

// Guards the folder override, the cached resource set and the cursor table.
std::mutex& ResMutex()
{
    static std::mutex m;
    return m;
}

std::string& FolderOverride()
{
    static std::string folder;
    return folder;
}

// The folder is chosen in this order: the value from SetResourceFolder, a non-empty
// VELOR_RESOURCE_DIR, "resources" next to the executable if it holds velor.res, the folder set at
// build time, and last a relative "resources".
std::string ResourceFolder()
{
    if (!FolderOverride().empty())
        return FolderOverride();
    if (const char* env = std::getenv("VELOR_RESOURCE_DIR"); env && *env)
        return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && fs::exists(exe.parent_path() / "resources" / "velor.res"))
        return (exe.parent_path() / "resources").string();
#ifdef VELOR_SOURCE_RESOURCES
    return VELOR_SOURCE_RESOURCES;
#else
    return "resources";
#endif
}

// Holds the parsed set. ProgramResources creates it on first use, and SetResourceFolder drops it.
std::unique_ptr<ResourceSet>& Loaded()
{
    static std::unique_ptr<ResourceSet> set;
    return set;
}

// Cursors and icons: our own handles, never reused.
struct CursorTable {
    // Maps each live handle to its cursor or icon.
    std::map<uintptr_t, CursorInfo> cursors;
    // The next handle to give out. Handles grow by 4 and are never reused.
    uintptr_t next = 0x7000;
    std::map<int, HCURSOR> standard;  // IDC_ numbers
    std::map<int, HCURSOR> loaded;    // by resource id
    HCURSOR current = nullptr;
};
CursorTable& Cursors()
{
    // The table is allocated once and never destroyed, so it stays usable while other statics are
    // being destroyed.
    static CursorTable* t = new CursorTable;
    return *t;
}

// The caller must hold ResMutex, and every caller in this file does. A handle erased later leaves
// a gap that is not filled again.
HCURSOR AddCursor(CursorInfo info)
{
    CursorTable& t = Cursors();
    uintptr_t h = t.next;
    t.next += 4;
    t.cursors[h] = std::move(info);
    return reinterpret_cast<HCURSOR>(h);
}

// HRSRC and HGLOBAL for dialog templates: the template itself, by pointer (they live as long
// as the loaded resource set, which is the program's run).
}  // namespace

// Errors are added to the caller's vector. Each call uses a fresh seen set, so separate calls may
// parse the same file.
ResourceSet ParseResourceFile(const std::string& path, std::vector<std::string>& errors)
{
    ResourceSet set;
    std::set<std::string> seen;
    Parser(set, errors, seen).ParseFile(path);
    return set;
}

// Loads every image to check that it is a BMP and that each cursor or icon hot spot lies inside
// it. Within each dialog, positive control ids must be unique; ids of 0 or below may repeat. A
// dialog with a background must match that bitmap's size exactly and keep all its controls inside
// it.
std::vector<std::string> CheckResources(const std::string& path)
{
    std::vector<std::string> errors;
    ResourceSet set = ParseResourceFile(path, errors);
    std::map<int, SIZE> sizes;
    for (auto* images : {&set.bitmaps, &set.cursors, &set.icons})
        for (auto& [id, image] : *images) {
            HBITMAP b = LoadBmpFile(image.file);
            if (!b) {
                errors.push_back(image.file + ": not a readable BMP (id " + std::to_string(id) + ")");
                continue;
            }
            SIZE s{};
            GetBitmapDimensionEx(b, &s);
            DeleteObject(b);
            // Only bitmap sizes are kept, so a background that names a cursor or icon id is
            // reported as not declared.
            if (images == &set.bitmaps)
                sizes[id] = s;
            else if (image.hotX < 0 || image.hotY < 0 || image.hotX >= s.cx || image.hotY >= s.cy)
                errors.push_back(image.file + ": hot spot outside the image (id " + std::to_string(id) + ")");
        }
    for (auto& [id, d] : set.dialogs) {
        std::string where = "DIALOG " + std::to_string(id);
        std::set<int> controlIds;
        for (const DialogItem& item : d.items)
            if (item.id > 0 && !controlIds.insert(item.id).second)
                errors.push_back(where + ": duplicate control id " + std::to_string(item.id));
        // A background of 0 means the dialog has none, so the size checks are skipped.
        if (!d.background)
            continue;
        auto it = sizes.find(d.background);
        if (it == sizes.end()) {
            errors.push_back(where + ": background bitmap " + std::to_string(d.background) + " is not declared");
            continue;
        }
        SIZE s = it->second;
        if (d.cx != s.cx || d.cy != s.cy)
            errors.push_back(where + ": size " + std::to_string(d.cx) + "x" + std::to_string(d.cy) +
                             " differs from its background " + std::to_string(s.cx) + "x" + std::to_string(s.cy));
        for (const DialogItem& item : d.items)
            if (item.x < 0 || item.y < 0 || item.x + item.cx > s.cx || item.y + item.cy > s.cy)
                errors.push_back(where + ": control " + std::to_string(item.id) + " lies outside its background");
    }
    return errors;
}

void SetResourceFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(ResMutex());
    FolderOverride() = folder;
    // Dropping the cache makes the next ProgramResources parse again from the new folder.
    Loaded().reset();
}

const ResourceSet& ProgramResources()
{
    std::lock_guard<std::mutex> lock(ResMutex());
    // The file is parsed once, under the lock. Parse errors are discarded here, so a broken file
    // gives a partial set without any report; CheckResources is what reports them.
    if (!Loaded()) {
        std::vector<std::string> errors;
        Loaded() = std::make_unique<ResourceSet>(
            ParseResourceFile((fs::path(ResourceFolder()) / "velor.res").string(), errors));
    }
    return *Loaded();
}

// Returns a pointer into the cached set, or null when the id is absent.
const DialogTemplate* FindDialogTemplate(int id)
{
    const ResourceSet& set = ProgramResources();
    auto it = set.dialogs.find(id);
    return it == set.dialogs.end() ? nullptr : &it->second;
}

const MenuResource* FindMenuResource(int id)
{
    const ResourceSet& set = ProgramResources();
    auto it = set.menus.find(id);
    return it == set.menus.end() ? nullptr : &it->second;
}

const std::vector<AccelResource>* FindAcceleratorResource(int id)
{
    const ResourceSet& set = ProgramResources();
    auto it = set.accelerators.find(id);
    return it == set.accelerators.end() ? nullptr : &it->second;
}

// Copies the info while holding the lock. Returns false for a handle that is unknown or already
// destroyed.
bool GetCursorInfoOf(HCURSOR cursor, CursorInfo& info)
{
    std::lock_guard<std::mutex> lock(ResMutex());
    auto& map = Cursors().cursors;
    auto it = map.find(reinterpret_cast<uintptr_t>(cursor));
    if (it == map.end())
        return false;
    info = it->second;
    return true;
}

}  // namespace velor::platform

using namespace velor::platform;

namespace {

// An integer resource value gives its id, and a string gives -1.
int IntName(LPCSTR name) { return IS_INTRESOURCE(name) ? int(reinterpret_cast<uintptr_t>(name)) : -1; }

// "#123" names a numbered resource too.
int ResolveName(LPCSTR name)
{
    int id = IntName(name);
    if (id >= 0)
        return id;
    // atoi reads the digits after '#', so "#abc" gives 0.
    if (name && name[0] == '#')
        return std::atoi(name + 1);
    return -1;
}

}  // namespace

// Only dialog and font resources are found, and the module is ignored. The type is compared as a
// pointer, so only the RT_DIALOG and RT_FONT values themselves match. The handle is the address of
// the entry in the cached set.
HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type)
{
    int id = ResolveName(name);
    if (type == RT_DIALOG) {
        if (const DialogTemplate* d = FindDialogTemplate(id))
            return reinterpret_cast<HRSRC>(const_cast<DialogTemplate*>(d));
    }
    if (type == RT_FONT) {
        const ResourceSet& set = ProgramResources();
        auto it = set.fonts.find(id);
        if (it != set.fonts.end())
            return reinterpret_cast<HRSRC>(const_cast<RawResource*>(&it->second));
    }
    SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
}

namespace {

// The raw resource a handle names, or null for a dialog template's.
const RawResource* AsRaw(const void* handle)
{
    for (const auto& [id, raw] : ProgramResources().fonts)
        if (&raw == handle)
            return &raw;
    return nullptr;
}

}  // namespace

// The handle already points at the data, so loading changes nothing.
HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }
LPVOID LockResource(HGLOBAL data)
{
    const RawResource* raw = AsRaw(data);
    // For a font this gives its bytes; for a dialog it gives the template itself.
    return raw ? const_cast<unsigned char*>(raw->bytes.data()) : data;
}
DWORD SizeofResource(HMODULE, HRSRC resource)
{
    if (!resource)
        return 0;
    const RawResource* raw = AsRaw(resource);
    // A dialog reports sizeof(DialogTemplate), since its handle points at the structure itself.
    return raw ? DWORD(raw->bytes.size()) : DWORD(sizeof(DialogTemplate));
}
// Resources live in the cached set, so there is nothing to free here.
BOOL FreeResource(HGLOBAL) { return FALSE; }

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name)
{
    int id = ResolveName(name);
    const ResourceSet& set = ProgramResources();
    auto it = set.bitmaps.find(id);
    if (it == set.bitmaps.end()) {
        SetLastError(1814);
        return nullptr;
    }
    // Each call reads and decodes the BMP file again and returns a new bitmap.
    return LoadBmpFile(it->second.file);
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    int id = ResolveName(name);
    // A null instance means a standard cursor id. The first request for an id makes a handle with
    // no image, only the id, and later requests return that same handle.
    if (!instance) {
        // The standard cursors: shared handles, one each.
        std::lock_guard<std::mutex> lock(ResMutex());
        HCURSOR& h = Cursors().standard[id];
        if (!h) {
            CursorInfo info;
            info.resourceId = id;
            h = AddCursor(info);
        }
        return h;
    }
    const ResourceSet& set = ProgramResources();
    auto it = set.cursors.find(id);
    if (it == set.cursors.end()) {
        SetLastError(1814);
        return nullptr;
    }
    HBITMAP b = LoadBmpFile(it->second.file);
    if (!b)
        return nullptr;
    CursorInfo info;
    // The bitmap's surface is copied, so the cursor keeps its image after DeleteObject.
    info.image = std::make_shared<Surface>(*BitmapSurface(b));
    DeleteObject(b);
    info.hotX = it->second.hotX;
    info.hotY = it->second.hotY;
    info.resourceId = id;
    // The file is read before the lock is taken. If two threads load the same id at once, the
    // first to reach the map wins and the other's image is discarded.
    std::lock_guard<std::mutex> lock(ResMutex());
    // Cursors from resources are shared: loading one twice gives the same handle.
    HCURSOR& h = Cursors().loaded[id];
    if (!h)
        h = AddCursor(std::move(info));
    return h;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    int id = ResolveName(name);
    // A standard icon goes through the standard cursor table, so an icon and a cursor with the
    // same id share one handle.
    if (!instance)
        return LoadCursorA(nullptr, name);
    const ResourceSet& set = ProgramResources();
    auto it = set.icons.find(id);
    if (it == set.icons.end()) {
        SetLastError(1814);
        return nullptr;
    }
    HBITMAP b = LoadBmpFile(it->second.file);
    if (!b)
        return nullptr;
    CursorInfo info;
    info.image = std::make_shared<Surface>(*BitmapSurface(b));
    info.resourceId = id;
    DeleteObject(b);
    std::lock_guard<std::mutex> lock(ResMutex());
    // Unlike cursors, each call for a resource icon makes a new handle.
    return AddCursor(std::move(info));
}

int LoadStringA(HINSTANCE, UINT id, LPSTR buffer, int size)
{
    const ResourceSet& set = ProgramResources();
    auto it = set.strings.find(int(id));
    // A missing id, a null buffer or a size of 0 or less returns 0 and leaves the buffer
    // untouched.
    if (it == set.strings.end() || !buffer || size <= 0)
        return 0;
    // At most size - 1 bytes are copied, then a NUL. With size 10 and a 15-character string, 9
    // bytes are copied and 9 is returned.
    int n = std::min<int>(int(it->second.size()), size - 1);
    std::memcpy(buffer, it->second.data(), size_t(n));
    buffer[n] = 0;
    return n;
}

BOOL DestroyCursor(HCURSOR) { return TRUE; }  // shared cursors live for the run
BOOL DestroyIcon(HICON icon)
{
    std::lock_guard<std::mutex> lock(ResMutex());
    // Returns TRUE only if the handle was in the table. An erased handle is never given out again.
    return Cursors().cursors.erase(reinterpret_cast<uintptr_t>(icon)) ? TRUE : FALSE;
}

// Only records the handle, without checking it, and returns the previous one.
HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard<std::mutex> lock(ResMutex());
    HCURSOR old = Cursors().current;
    Cursors().current = cursor;
    return old;
}

HCURSOR GetCursor()
{
    std::lock_guard<std::mutex> lock(ResMutex());
    return Cursors().current;
}
