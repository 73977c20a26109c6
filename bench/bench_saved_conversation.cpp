// The cost of recording one message into a saved conversation, by how long the conversation
// already is: a record is appended with the keystream advanced to the file's end, so the cost
// stays that of one record however long the file has grown (rewriting the whole file for every
// record made a long conversation ever slower to record). And the cost of one daily-log line.
#include "app/DividedMessageLog.h"
#include "app/SavedConversation.h"
#include "network/UserInfo.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

class Host : public IConversationFilesHost {
public:
    CString GetConversationTitle() const override { return "ali"; }
    CWnd* GetDialogWindow() override { return nullptr; }
    void SetRecordChecked(BOOL) override {}
    BOOL ConfirmReplace(const CString&) override { return TRUE; }
    void ShowNoticePair(const CString&, const CString&) override {}
    void ReportUnwritableFile(const CString&, DWORD) override {}
};

std::string TempFolder()
{
    char dir[] = "/tmp/velor-bench-XXXXXX";
    return mkdtemp(dir) ? dir : "/tmp";
}

void RemoveFolder(const std::string& dir)
{
    (void)!system(("rm -rf '" + dir + "'").c_str());
}

const CString kText = "A message of a usual length, with a link www.example.com and a few words more.";

void BM_RecordMessage(benchmark::State& state)
{
    g_OwnUserInfo.name = "Roya";
    const std::string dir = TempFolder();
    Host host;
    CSavedConversation saved(host, CString(dir));
    saved.StartRecording(CString(dir + "/talk.Msg"));
    for (int64_t i = 0; i < state.range(0); ++i)
        saved.WriteRecord("Roya", 1, 0, kText);
    for (auto _ : state)
        saved.WriteRecord("Roya", 1, 0, kText);
    if (!saved.IsRecording())
        state.SkipWithError("recording stopped");
    state.SetItemsProcessed(state.iterations());
    saved.StopRecording();
    RemoveFolder(dir);
}
BENCHMARK(BM_RecordMessage)->Arg(0)->Arg(1000)->Arg(10000);

void BM_DailyLogLine(benchmark::State& state)
{
    g_OwnUserInfo.name = "Roya";
    g_OwnUserInfo.groupId = 0;
    const std::string dir = TempFolder();
    CDividedMessageLog log{CString(dir)};
    for (auto _ : state)
        log.LogDividedMessage(kText, "ali", "Roya", 1);
    state.SetItemsProcessed(state.iterations());
    log.Close();
    RemoveFolder(dir);
}
BENCHMARK(BM_DailyLogLine);

}  // namespace

BENCHMARK_MAIN();
