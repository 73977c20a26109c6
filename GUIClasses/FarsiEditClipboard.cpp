// CFarsiEdit and text from outside: cut, copy and paste in reading order, and Unicode text
// typed into it (a sign that has no byte, text another input could not hold).
#include "GUIClasses/FarsiEdit.h"

#include "GUIClasses/Cp1256.h"
#include "GUIClasses/FarsiTables.h"
#include "GUIClasses/PersianText.h"
#include "GUIClasses/PersianTextBidi.h"
#include "platform/controls/controls.h"

#include <algorithm>

namespace {

bool HasPersian(std::u16string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return CFarsiEdit::IsPersianCharacter(c); });
}

}  // namespace

bool CFarsiEdit::IsPersianCharacter(char32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE);
}

// The clipboard holds Windows-1256 text in reading order, whatever the text looks like on
// screen.
void CFarsiEdit::CopyLogical()
{
    const Editing e = Read();
    if (e.selected.empty())
        return;
    std::string selected;
    for (int i : e.selected)
        selected.push_back(e.logical[size_t(i)]);
    CString narrow;
    ConvertWideText(narrow, ConvertToBstr(CString(persian::LogicalToDisplay(selected))).Data(), FALSE);
    // Other programs get the characters the edit shows (Persian digits stay Persian digits, the
    // comma between two of them is the thousands separator); a paste into a Persian edit gets
    // the Windows-1256 bytes back.
    auto persianDigit = [&selected](size_t i) {
        const BYTE c = static_cast<BYTE>(selected[i]);
        return c >= FONT_CODE_DIGIT_ZERO && c < FONT_CODE_DIGIT_ZERO + 10;
    };
    std::u16string unicode;
    for (size_t i = 0; i < selected.size(); ++i) {
        char32_t ch = persian::LogicalCodeToChar(static_cast<BYTE>(selected[i]));
        if (ch == ',' && i > 0 && i + 1 < selected.size() && persianDigit(i - 1) && persianDigit(i + 1))
            ch = 0x066C;
        if (ch <= 0xFFFF)
            unicode.push_back(char16_t(ch));
    }
    velor::controls::SetClipboardText(narrow.str(), kCp1256ClipboardCodec, unicode);
}

void CFarsiEdit::CutLogical()
{
    CopyLogical();
    Editing e = Read();
    if (e.selected.empty())
        return;
    e.RemoveSelection();
    Write(e);
}

void CFarsiEdit::PasteLogical()
{
    std::string text;
    if (!velor::controls::GetClipboardText(&text, kCp1256ClipboardCodec))
        return;
    InsertLogical(persian::Cp1256ToLogical(text));
}

void CFarsiEdit::TypeText(const std::u16string& text)
{
    if (IsReadOnly())
        return;
    if (HasPersian(text))
        SetMode(Mode::Persian);
    InsertLogical(persian::Cp1256ToLogical(NarrowToCp1256(text).str()));
}

void CFarsiEdit::InsertLogical(std::string logical)
{
    if (const size_t nul = logical.find('\0'); nul != std::string::npos)
        logical.resize(nul);
    if ((GetStyle() & ES_MULTILINE) == 0) {
        // A single line takes the text up to its first line end.
        if (const size_t eol = logical.find_first_of("\r\n"); eol != std::string::npos)
            logical.resize(eol);
    }
    Editing e = Read();
    e.RemoveSelection();
    // The text is cut so that it stays below the length limit.
    const size_t room = size_t(std::max(0, m_nMaxLength - 1 - int(e.logical.size())));
    if (logical.size() > room)
        logical.resize(room);
    e.Insert(logical);
    Write(e);
}
