/*
 * Keeps offline messages, friendships and friend requests in one SQLite database, a file or, for
 * an empty path, an in-memory one. Open creates the three tables if they are absent. Every query
 * runs through the scoped Statement wrapper, which binds texts as UTF-16 blobs and finalises on
 * exit. Names are matched by their NameKey, and the spelling as given is stored beside it.
 * Failures leave a message in error_; KeepOffline and DeleteOffline run inside IMMEDIATE
 * transactions, while the other methods run single statements.
 */
#include "devserver/store.h"

#include <sqlite3.h>

#include <utility>

namespace devserver {

namespace {

// Texts are kept as blobs of their UTF-16 units: peer text may hold lone surrogates, which a
// TEXT column would not give back unchanged.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS offline ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  recipient BLOB NOT NULL,"  // NameKey
    "  sender BLOB NOT NULL,"
    "  text BLOB NOT NULL,"
    "  time INTEGER NOT NULL,"
    "  units INTEGER NOT NULL);"  // UTF-16 units of the formatted record: the bound
    "CREATE INDEX IF NOT EXISTS offline_recipient ON offline (recipient, id);"
    "CREATE TABLE IF NOT EXISTS friendships ("
    "  key_a BLOB NOT NULL, key_b BLOB NOT NULL,"  // NameKeys, key_a < key_b
    "  a BLOB NOT NULL, b BLOB NOT NULL,"
    "  friends INTEGER NOT NULL,"
    "  PRIMARY KEY (key_a, key_b));"
    "CREATE TABLE IF NOT EXISTS requests ("
    "  target_key BLOB NOT NULL, asker_key BLOB NOT NULL,"
    "  target BLOB NOT NULL, asker BLOB NOT NULL,"
    "  PRIMARY KEY (target_key, asker_key));";

// How long a statement waits for another process's lock on the same file (two servers started
// on one data file) before it fails.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// One prepared statement, finalised whatever path leaves the scope.
class Store::Statement {
public:
    // When prepare fails stmt_ stays null, and Step then returns SQLITE_ERROR, so callers see the
    // failure through Step.
    Statement(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    // SQLITE_TRANSIENT has SQLite copy the bytes, so the view may end before Step; the length is
    // given in bytes, so u"ab" binds 4.
    Statement& Bind(int index, std::u16string_view text)
    {
        // A blob of no bytes is still a blob (a null pointer would bind NULL).
        static const char16_t kEmpty = 0;
        const void* data = text.empty() ? &kEmpty : text.data();
        sqlite3_bind_blob(stmt_, index, data, static_cast<int>(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, int64_t value)
    {
        sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }

    std::u16string Text(int column) const
    {
        const auto* data = static_cast<const char16_t*>(sqlite3_column_blob(stmt_, column));
        const int bytes = sqlite3_column_bytes(stmt_, column);
        // A zero-length blob comes back as a null pointer and gives an empty string; an odd
        // trailing byte is dropped by the division.
        return data != nullptr ? std::u16string(data, static_cast<size_t>(bytes) / sizeof(char16_t)) : std::u16string();
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

Store::~Store()
{
    Close();
}

// Any open handle is closed first; an in-memory database is lost at Close. NOMUTEX leaves the
// connection without its own lock, so concurrent use from several threads needs the caller's
// locking.
bool Store::Open(const std::string& path, std::string& error)
{
    Close();
    const std::string name = path.empty() ? ":memory:" : path;
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 can set db_ even when it fails, so Close still runs to release it.
        error = "cannot open the database " + name + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // sqlite3_exec runs every statement in kSchema, and IF NOT EXISTS lets an existing file open
    // again unchanged.
    if (!Exec(kSchema)) {
        error = "cannot set up the database " + name + ": " + error_;
        Close();
        return false;
    }
    return true;
}

void Store::Close()
{
    if (db_ != nullptr) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

bool Store::Exec(const char* sql)
{
    char* message = nullptr;
    if (db_ == nullptr) {
        return Fail("the database is not open");
    }
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error_ = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return false;
    }
    return true;
}

// Always returns false, so it can end a `||` chain as that expression's result.
bool Store::Fail(const std::string& what)
{
    error_ = db_ != nullptr ? what + ": " + sqlite3_errmsg(db_) : what;
    return false;
}

// Both limits are checked against what is already kept: with maxCount 100 and 99 kept, the count
// passes; with 3990 units kept, maxUnits 4000 and a record of 20 units, 4010 exceeds the bound and
// the result is Full.
KeepResult Store::KeepOffline(std::u16string_view recipient, const OfflineRecord& record, size_t maxCount,
                              size_t maxUnits)
{
    const std::u16string key = NameKey(recipient);
    const size_t units = FormatOfflineRecord(record).size();
    // IMMEDIATE: the count and the insert see one state, even with another process on the file.
    if (!Exec("BEGIN IMMEDIATE")) {
        return KeepResult::Failed;
    }
    KeepResult result = KeepResult::Failed;
    {
        Statement count(db_, "SELECT COUNT(*), COALESCE(SUM(units), 0) FROM offline WHERE recipient = ?");
        count.Bind(1, key);
        if (count.Step() != SQLITE_ROW) {
            Fail("counting kept messages");
        } else if (static_cast<size_t>(count.Int(0)) >= maxCount ||
                   static_cast<size_t>(count.Int(1)) + units > maxUnits) {
            result = KeepResult::Full;
        } else {
            Statement insert(db_, "INSERT INTO offline (recipient, sender, text, time, units) VALUES (?, ?, ?, ?, ?)");
            insert.Bind(1, key).Bind(2, record.sender).Bind(3, record.prefixedText).Bind(4, record.time);
            insert.Bind(5, static_cast<int64_t>(units));
            result = insert.Step() == SQLITE_DONE ? KeepResult::Kept : (Fail("keeping a message"), KeepResult::Failed);
        }
    }
    if (result == KeepResult::Kept) {
        if (!Exec("COMMIT")) {
            Exec("ROLLBACK");
            return KeepResult::Failed;
        }
        return result;
    }
    // error_ is saved because a failing ROLLBACK would overwrite it; for Full it is the earlier
    // message, restored unchanged.
    const std::string why = error_;
    Exec("ROLLBACK");
    error_ = why;
    return result;
}

// Rows come in id order, which is arrival order under AUTOINCREMENT; a failing step ends the loop
// with the rows read so far and sets no error.
std::vector<KeptMessage> Store::Offline(std::u16string_view recipient)
{
    std::vector<KeptMessage> kept;
    Statement select(db_, "SELECT id, sender, text, time FROM offline WHERE recipient = ? ORDER BY id");
    select.Bind(1, NameKey(recipient));
    while (select.Step() == SQLITE_ROW) {
        kept.push_back({select.Int(0), {select.Text(1), select.Text(2), select.Int(3)}});
    }
    return kept;
}

size_t Store::OfflineCount(std::u16string_view recipient)
{
    Statement count(db_, "SELECT COUNT(*) FROM offline WHERE recipient = ?");
    count.Bind(1, NameKey(recipient));
    // A failed query also gives 0, the same as a recipient with nothing kept.
    return count.Step() == SQLITE_ROW ? static_cast<size_t>(count.Int(0)) : 0;
}

// One failed delete rolls back them all; an empty list commits an empty transaction and gives
// true, and an id with no row still counts as done.
bool Store::DeleteOffline(const std::vector<int64_t>& ids)
{
    if (!Exec("BEGIN IMMEDIATE")) {
        return false;
    }
    for (const int64_t id : ids) {
        Statement remove(db_, "DELETE FROM offline WHERE id = ?");
        remove.Bind(1, id);
        if (remove.Step() != SQLITE_DONE) {
            const bool failed = Fail("deleting a delivered message");
            Exec("ROLLBACK");
            return failed;
        }
    }
    // When COMMIT fails, the transaction is rolled back and the result is false.
    return Exec("COMMIT") || (Exec("ROLLBACK"), false);
}

bool Store::SaveFriendship(std::u16string_view a, std::u16string_view b, bool friends)
{
    std::u16string keyA = NameKey(a);
    std::u16string keyB = NameKey(b);
    std::u16string nameA(a);
    std::u16string nameB(b);
    // Ordering by key maps (x, y) and (y, x) to one row; the names are swapped with the keys, so
    // each stays beside its own.
    if (keyB < keyA) {
        std::swap(keyA, keyB);
        std::swap(nameA, nameB);
    }
    // REPLACE gives the row a new place at the end: the changes are read back in their order.
    Statement save(db_, "INSERT OR REPLACE INTO friendships (key_a, key_b, a, b, friends) VALUES (?, ?, ?, ?, ?)");
    // An ended friendship is kept as a row with friends 0, so it is read back as a change.
    save.Bind(1, keyA).Bind(2, keyB).Bind(3, nameA).Bind(4, nameB).Bind(5, int64_t{friends ? 1 : 0});
    return save.Step() == SQLITE_DONE || Fail("saving a friendship");
}

// Rows come in rowid order, so the most recent change to a pair is read last.
std::vector<FriendshipChange> Store::Friendships()
{
    std::vector<FriendshipChange> changes;
    Statement select(db_, "SELECT a, b, friends FROM friendships ORDER BY rowid");
    while (select.Step() == SQLITE_ROW) {
        changes.push_back({select.Text(0), select.Text(1), select.Int(2) != 0});
    }
    return changes;
}

bool Store::AddRequest(std::u16string_view target, std::u16string_view asker)
{
    // A repeated request with the same two keys keeps the first row and its spelling, and still
    // gives true; the reverse pair is a separate request.
    Statement add(db_, "INSERT OR IGNORE INTO requests (target_key, asker_key, target, asker) VALUES (?, ?, ?, ?)");
    add.Bind(1, NameKey(target)).Bind(2, NameKey(asker)).Bind(3, target).Bind(4, asker);
    return add.Step() == SQLITE_DONE || Fail("saving a friend request");
}

bool Store::RemoveRequest(std::u16string_view target, std::u16string_view asker)
{
    // Removing a request that does not exist also gives true.
    Statement remove(db_, "DELETE FROM requests WHERE target_key = ? AND asker_key = ?");
    remove.Bind(1, NameKey(target)).Bind(2, NameKey(asker));
    return remove.Step() == SQLITE_DONE || Fail("removing a friend request");
}

std::vector<FriendRequest> Store::Requests()
{
    std::vector<FriendRequest> requests;
    Statement select(db_, "SELECT target, asker FROM requests ORDER BY rowid");
    while (select.Step() == SQLITE_ROW) {
        requests.push_back({select.Text(0), select.Text(1)});
    }
    return requests;
}

}  // namespace devserver
