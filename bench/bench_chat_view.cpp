// AppendChatLine on a conversation view that already holds n lines (the view keeps at most
// 500): the cost of one appended line, and how it grows with the lines held; then the same with
// the view painted after each line. Lines alternate English (a link and a colour) and
// Persian.
#include "GUIClasses/ChatView.h"
#include "GUIClasses/MyDialog.h"
#include "GUIClasses/PersianText.h"
#include "platform/display/paint.h"
#include "platform/web/html_view.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class View {
public:
    View()
    {
        char templ[] = "/tmp/velor-bench-chat-XXXXXX";
        m_dir = ::mkdtemp(templ);
        ::setenv("VELOR_REGISTRY_FILE", (m_dir + "/registry").c_str(), 1);
        std::filesystem::create_directory(m_dir + "/run");
        std::filesystem::permissions(m_dir + "/run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
        velor::platform::UseHeadlessDisplay();
        InstallIranSystemCharacterMap();
        WriteChatTemplateFile();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "VelorBenchChatParent";
        RegisterClassA(&wc);
        m_parent = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                   nullptr, nullptr);
        browser.Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 400, 300}, CWnd::FromHandle(m_parent), 1069);
        InitChatView(&browser);
    }
    ~View()
    {
        browser.DestroyWindow();
        DestroyWindow(m_parent);
        CloseChatTemplateFile();
        std::filesystem::remove_all(m_dir);
    }

    void Append(int i)
    {
        if (i % 2)
            AppendChatLine(" 10:05 ", "sara",
                           "<font face=\"Tahoma\" size=3>see <a target=\"_blank\"href=\"http://www.example.org\">"
                           "www.example.org</a> :-)</font>",
                           TRUE, i % 17, &browser, TRUE);
        else
            AppendChatLine(" 10:06 ", m_persianName, m_persianText, FALSE, 0, &browser, TRUE);
    }
    int Held()
    {
        int n = 0;
        for (const auto& child : browser.GetDocument()->GetElementById("divAll")->children)
            n += child->kind == velor::web::HtmlNode::Kind::Element;
        return n;
    }
    void DropOldest()
    {
        velor::web::HtmlNode* all = browser.GetDocument()->GetElementById("divAll");
        browser.GetDocument()->SetOuterHtml(*all->children.front(), "");
    }

    CWebBrowser2 browser;

private:
    HWND m_parent = nullptr;
    std::string m_dir;
    CString m_persianName = ReorderForDisplay(CString("\xD3\xC7\xD1\xC7"));
    CString m_persianText = ReorderForDisplay(CString("\xD3\xE1\xC7\xE3 \xCD\xC7\xE1 \xD4\xE3\xC7 \x8D\xD8\xE6\xD1\xE5"));
};

enum class Drawing { None, AfterEachLine };

// Appends lines to a view that holds state.range(0) of them; below the view's own limit of 500
// the oldest line is taken away again (untimed) so that the count stays.
void AppendLines(benchmark::State& state, Drawing drawing)
{
    View view;
    const int held = static_cast<int>(state.range(0));
    for (int i = 0; i < held; ++i)
        view.Append(i);
    int i = held;
    for (auto _ : state) {
        view.Append(i++);
        if (drawing == Drawing::AfterEachLine)
            UpdateWindow(view.browser);
        if (held < 500) {
            state.PauseTiming();
            view.DropOldest();
            state.ResumeTiming();
        }
    }
    state.counters["held"] = view.Held();
}

void BM_AppendChatLine(benchmark::State& state) { AppendLines(state, Drawing::None); }
BENCHMARK(BM_AppendChatLine)->Arg(10)->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

// The same with the view drawn after each line, as a shown conversation window draws it: the
// page is laid out again (every line measured) and its end painted.
void BM_AppendChatLineAndPaint(benchmark::State& state) { AppendLines(state, Drawing::AfterEachLine); }
BENCHMARK(BM_AppendChatLineAndPaint)->Arg(10)->Arg(100)->Arg(250)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
