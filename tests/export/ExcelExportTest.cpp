/*
 * Runs ExportGridToExcel against recording fakes, so no Excel is needed. The factory and the
 * objects it leads to write each call as text into one shared CallLog, and the tests compare that
 * list, whole or by its last entries. A test can make a chosen call or the creation itself fail,
 * then check what is still called, whether the error reaches the caller, and that the window is
 * restored. The log must outlive the objects, which hold it by reference.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "export/StringGrid_to_excel.h"
#include "tests/support/Fakes.h"

namespace quillmark {
namespace {

// Records every call as "object.member kind(arguments)" and can fail one.
struct CallLog {
    std::vector<std::string> calls;
    std::string failOn;  // a recorded call text, or a prefix of one
    // Raised by each RecordingObject's constructor and lowered by its destructor, so 0 after an
    // export means that no reference to an object was left behind.
    int liveObjects = 0;
};

// Writes the type along with integers, so a 16-bit argument passed as 32-bit fails the comparison:
// -4167 becomes "i16 -4167" in one case and "i32 -4167" in the other. A string passed by reference
// reads "'x' byref".
std::string describe(const Argument& argument) {
    struct {
        std::string operator()(std::monostate) const { return "empty"; }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(std::int16_t v) const { return "i16 " + std::to_string(v); }
        std::string operator()(std::int32_t v) const { return "i32 " + std::to_string(v); }
        std::string operator()(const std::string& v) const { return "'" + v + "'"; }
        std::string operator()(const std::shared_ptr<AutomationObject>&) const { return "object"; }
    } visitor;
    return std::visit(visitor, argument.value) + (argument.byReference ? " byref" : "");
}

const char* kindName(InvokeKind kind) {
    switch (kind) {
        case InvokeKind::Method:
            return "method";
        case InvokeKind::PropertyGet:
            return "get";
        case InvokeKind::PropertyPut:
            return "put";
        case InvokeKind::MethodOrGet:
            return "method|get";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

// Plays the application, workbook collection, workbook and sheet alike; only the name given at
// construction tells them apart in the log.
class RecordingObject final : public AutomationObject, public std::enable_shared_from_this<RecordingObject> {
public:
    RecordingObject(CallLog& log, std::string name) : log_(log), name_(std::move(name)) { ++log_.liveObjects; }
    ~RecordingObject() override { --log_.liveObjects; }
    Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>& arguments) override {
        std::string call = name_;
        call.append(".").append(member).append(" ").append(kindName(kind)).append("(");
        for (std::size_t i = 0; i < arguments.size(); ++i) call.append(i ? ", " : "").append(describe(arguments[i]));
        call.append(")");
        // Logged before the possible throw, so a failing call is in the list too.
        log_.calls.push_back(call);
        // rfind from position 0 tests for a prefix: "sheet.Cells" fails the first cell written,
        // whatever its arguments. An empty failOn would match each call, hence the check before
        // it.
        if (!log_.failOn.empty() && call.rfind(log_.failOn, 0) == 0) throw AutomationError("Excel says no");
        // The same member gives the collection when called without arguments and a single workbook
        // when given an index.
        if (member == "Workbooks" && arguments.empty()) return object("workbooks");
        if (member == "Workbooks") return object("workbook");
        if (member == "WorkSheets") return object("sheet");
        return {};
    }

private:
    Variant object(const char* name) {
        // The child gets the same log, so calls on all levels land in one list in the order they
        // were made.
        return std::shared_ptr<AutomationObject>(std::make_shared<RecordingObject>(log_, name));
    }
    CallLog& log_;
    std::string name_;
};

// The request is logged before it may be refused, so a refused creation still leaves its line.
class RecordingFactory final : public AutomationFactory {
public:
    explicit RecordingFactory(CallLog& log) : log_(log) {}
    std::shared_ptr<AutomationObject> create(std::string_view id) override {
        log_.calls.push_back(std::string("create ").append(id));
        if (refuse) throw AutomationError("Class not registered");
        return std::make_shared<RecordingObject>(log_, "app");
    }
    bool refuse = false;

private:
    CallLog& log_;
};

// Keeps its events apart from the CallLog, so the tests fix the order of window events among
// themselves, not against the automation calls.
class RecordingWindow final : public MainWindowControl {
public:
    void minimize() override { events.push_back("minimize"); }
    void restore() override { events.push_back("restore"); }
    std::vector<std::string> events;
};

// The opening calls of an export that meets no error, up to the naming of the sheet. The match is
// exact, including the width of integers.
const std::vector<std::string> kCallsBeforeTheCells = {
    "create Excel.Application",        "app.Visible put(false)",   "app.Workbooks method|get()",
    "workbooks.Add method(i16 -4167)", "app.Workbooks get(i32 1)", "workbook.WorkSheets get(i32 1)",
    "sheet.Name put('My Sheet Name')",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// FakeGrid takes column then row from 0, while Cells takes row then column from 1: setCell(0, 1)
// turns up as Cells(2, 1). The cell never set is written as an empty string, and the line break
// inside a cell is kept.
TEST(ExcelExport, MakesTheCallsInOrderAndWritesEveryCellColumnByColumn) {
    testing::FakeGrid grid(2, 2);
    grid.setCell(0, 0, "Email");
    grid.setCell(1, 0, "Name");
    grid.setCell(0, 1, "a@b.cd\r\n");
    CallLog log;
    RecordingFactory factory(log);
    RecordingWindow window;
    EXPECT_TRUE(ExportGridToExcel(grid, "C:\\out\\book", factory, window));
    EXPECT_EQ(log.calls, concat(kCallsBeforeTheCells, {
                                                          "sheet.Cells put(i32 1, i32 1, 'Email')",
                                                          "sheet.Cells put(i32 2, i32 1, 'a@b.cd\r\n')",
                                                          "sheet.Cells put(i32 1, i32 2, 'Name')",
                                                          "sheet.Cells put(i32 2, i32 2, '')",
                                                          "app.Workbooks get(i32 1)",
                                                          "workbook.SaveAs method('C:\\out\\book' byref)",
                                                          "app.DisplayAlerts put(false)",
                                                          "app.Quit method()",
                                                      }));
    EXPECT_EQ(window.events, (std::vector<std::string>{"minimize", "restore"}));
    EXPECT_EQ(log.liveObjects, 0);
}

// A failed save is reported by the return value, not by an exception.
TEST(ExcelExport, AFailedSaveReturnsFalseAndStillCleansUp) {
    testing::FakeGrid grid(1, 1);
    CallLog log;
    log.failOn = "workbook.SaveAs";
    RecordingFactory factory(log);
    RecordingWindow window;
    EXPECT_FALSE(ExportGridToExcel(grid, "x.xls", factory, window));
    // Alerts are turned off before Quit, also after a failure.
    EXPECT_EQ(std::vector<std::string>(log.calls.end() - 2, log.calls.end()),
              (std::vector<std::string>{"app.DisplayAlerts put(false)", "app.Quit method()"}));
    EXPECT_EQ(window.events.back(), "restore");
    EXPECT_EQ(log.liveObjects, 0);
}

// Unlike a failed save, these errors reach the caller as AutomationError. Each round fails a later
// step, from the first member call to the first cell, with a fresh log and window.
TEST(ExcelExport, AFailedCallBeforeTheSaveCleansUpAndPassesTheError) {
    for (const char* failing : {"app.Visible", "workbooks.Add", "workbook.WorkSheets", "sheet.Name", "sheet.Cells"}) {
        testing::FakeGrid grid(1, 3);
        CallLog log;
        log.failOn = failing;
        RecordingFactory factory(log);
        RecordingWindow window;
        EXPECT_THROW(ExportGridToExcel(grid, "x.xls", factory, window), AutomationError) << failing;
        EXPECT_EQ(std::vector<std::string>(log.calls.end() - 2, log.calls.end()),
                  (std::vector<std::string>{"app.DisplayAlerts put(false)", "app.Quit method()"}))
            << failing;
        // After an earlier failure no save may be attempted.
        for (const auto& call : log.calls) EXPECT_EQ(call.find("SaveAs"), std::string::npos);
        EXPECT_EQ(window.events, (std::vector<std::string>{"minimize", "restore"}));
        EXPECT_EQ(log.liveObjects, 0);
    }
}

// Without an application object there is nothing to quit, so the creation request is the only
// entry, yet the window minimized beforehand must come back.
TEST(ExcelExport, AFailedCreationCallsNoMemberAndRestoresTheWindow) {
    testing::FakeGrid grid(1, 1);
    CallLog log;
    RecordingFactory factory(log);
    factory.refuse = true;
    RecordingWindow window;
    try {
        ExportGridToExcel(grid, "x.xls", factory, window);
        FAIL() << "no error";
    } catch (const AutomationError& error) {
        EXPECT_STREQ(error.what(), "Class not registered");
    }
    EXPECT_EQ(log.calls, (std::vector<std::string>{"create Excel.Application"}));
    EXPECT_EQ(window.events, (std::vector<std::string>{"minimize", "restore"}));
}

}  // namespace
}  // namespace quillmark
