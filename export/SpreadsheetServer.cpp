/*
 * Answers the late-bound calls of a workbook export from data held in memory. Calls go down a
 * chain: the application gives the workbook list, the list gives workbooks, and a workbook gives
 * its sheets. The objects handed out for one workbook share its data, so a cell put through one is
 * seen by the others. Saving hands that shared data to the writer that suits the file name.
 * Members are matched by name and invocation kind together, and positions passed in count from 1.
 */
#include "export/SpreadsheetServer.h"

#include <algorithm>

#include "export/Workbook.h"

namespace quillmark {

namespace {

// Ends each invoke that matched nothing. A known name with the wrong invocation kind lands here
// too, so putting "Count" reports an unknown name. Being noreturn, it lets those methods end
// without a return value.
[[noreturn]] void unknownMember(std::string_view member) {
    throw AutomationError("Unknown name: " + std::string(member));
}

// Gives a reference into `arguments`, valid as long as the caller's list lives. A missing argument
// and one of another type raise the same error; nothing is converted.
template <class T>
const T& argument(const std::vector<Argument>& arguments, std::size_t index, std::string_view member) {
    if (index < arguments.size())
        if (const T* value = std::get_if<T>(&arguments[index].value)) return *value;
    throw AutomationError("Type mismatch in a call to " + std::string(member));
}

// Takes both integer widths, since a variant holding an int16 does not match a request for an
// int32.
int integerArgument(const std::vector<Argument>& arguments, std::size_t index, std::string_view member) {
    if (index < arguments.size()) {
        if (const auto* v = std::get_if<std::int32_t>(&arguments[index].value)) return *v;
        if (const auto* v = std::get_if<std::int16_t>(&arguments[index].value)) return *v;
    }
    throw AutomationError("Type mismatch in a call to " + std::string(member));
}

// One worksheet, named by its position in the shared workbook data. It keeps an index, not a
// reference, because adding a sheet can move the elements of the list.
class Sheet final : public AutomationObject {
public:
    Sheet(std::shared_ptr<WorkbookData> book, std::size_t index) : book_(std::move(book)), index_(index) {}
    Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>& arguments) override {
        SheetData& sheet = book_->sheets.at(index_);
        if (member == "Name" && kind == InvokeKind::PropertyPut) {
            sheet.name = argument<std::string>(arguments, 0, member);
            return {};
        }
        if (member == "Name" && kind == InvokeKind::PropertyGet) return sheet.name;
        if (member == "Cells" && kind == InvokeKind::PropertyPut) {
            const int row = integerArgument(arguments, 0, member);
            const int column = integerArgument(arguments, 1, member);
            // Rows and columns count from 1, so cell A1 is {1, 1}. The check runs before the text
            // is stored, and a second put to the same cell replaces the first.
            if (row < 1 || column < 1) throw AutomationError("Invalid cell reference");
            sheet.cells[{row, column}] = argument<std::string>(arguments, 2, member);
            return {};
        }
        unknownMember(member);
    }

private:
    std::shared_ptr<WorkbookData> book_;
    std::size_t index_;
};

// A workbook's sheets: "Add" puts a new one last, "Count" tells how many there are.
class Sheets final : public AutomationObject {
public:
    explicit Sheets(std::shared_ptr<WorkbookData> book) : book_(std::move(book)) {}
    Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>&) override {
        if (member == "Add" && kind == InvokeKind::Method) {
            // The name is made before the sheet is added: with one sheet present the new one is
            // "Sheet2", and the object returned below then points at index 1.
            book_->sheets.push_back({"Sheet" + std::to_string(book_->sheets.size() + 1), {}});
            return std::shared_ptr<AutomationObject>(std::make_shared<Sheet>(book_, book_->sheets.size() - 1));
        }
        if (member == "Count" && kind == InvokeKind::PropertyGet)
            return static_cast<std::int32_t>(book_->sheets.size());
        unknownMember(member);
    }

private:
    std::shared_ptr<WorkbookData> book_;
};

class Workbook final : public AutomationObject {
public:
    // A new workbook already has one sheet, so sheet 1 can be fetched without adding any.
    Workbook() : book_(std::make_shared<WorkbookData>()) { book_->sheets.push_back({"Sheet1", {}}); }
    Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>& arguments) override {
        // Without arguments the whole collection is meant; with one, the branch below picks a
        // single sheet by its number.
        if (member == "WorkSheets" && kind == InvokeKind::PropertyGet && arguments.empty())
            return std::shared_ptr<AutomationObject>(std::make_shared<Sheets>(book_));
        if (member == "WorkSheets" && kind == InvokeKind::PropertyGet) {
            const int index = integerArgument(arguments, 0, member);
            // The lower bound is tested first, so the cast to an unsigned type never sees a
            // negative number.
            if (index < 1 || static_cast<std::size_t>(index) > book_->sheets.size())
                throw AutomationError("Subscript out of range");
            return std::shared_ptr<AutomationObject>(
                std::make_shared<Sheet>(book_, static_cast<std::size_t>(index - 1)));
        }
        if (member == "SaveAs" && kind == InvokeKind::Method) {
            // Only the first argument is read. An error from either writer passes through to the
            // caller unchanged.
            const std::string& fileName = argument<std::string>(arguments, 0, member);
            if (IsXlsFileName(fileName))
                WriteXlsWorkbook(*book_, fileName);
            else
                WriteXlsxWorkbook(*book_, fileName);
            return {};
        }
        unknownMember(member);
    }

private:
    std::shared_ptr<WorkbookData> book_;
};

// Owns the open workbooks in the order they were added; the application looks them up here by
// number.
class Workbooks final : public AutomationObject {
public:
    Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>& arguments) override {
        // Arguments are not looked at: whatever template is asked for, the workbook starts with
        // one sheet.
        if (member == "Add" && kind == InvokeKind::Method) {
            books.push_back(std::make_shared<Workbook>());
            return std::shared_ptr<AutomationObject>(books.back());
        }
        (void)arguments;
        unknownMember(member);
    }
    std::vector<std::shared_ptr<Workbook>> books;
};

class Application final : public AutomationObject {
public:
    Variant invoke(std::string_view member, InvokeKind kind, const std::vector<Argument>& arguments) override {
        if ((member == "Visible" || member == "DisplayAlerts") && kind == InvokeKind::PropertyPut) {
            // Called for its type check alone: a value that is not a Boolean raises an error, and
            // a Boolean has no effect.
            argument<bool>(arguments, 0, member);
            return {};
        }
        if (member == "Workbooks" && (kind == InvokeKind::MethodOrGet || kind == InvokeKind::PropertyGet)) {
            if (arguments.empty()) return std::shared_ptr<AutomationObject>(workbooks_);
            const int index = integerArgument(arguments, 0, member);
            if (index < 1 || static_cast<std::size_t>(index) > workbooks_->books.size())
                throw AutomationError("Subscript out of range");
            return std::shared_ptr<AutomationObject>(workbooks_->books[static_cast<std::size_t>(index - 1)]);
        }
        if (member == "Quit" && kind == InvokeKind::Method) {
            // Drops the list's hold on the workbooks; one that a caller still holds lives on until
            // released.
            workbooks_->books.clear();
            return {};
        }
        unknownMember(member);
    }

private:
    std::shared_ptr<Workbooks> workbooks_ = std::make_shared<Workbooks>();
};

}  // namespace

// Each call makes a separate application with an empty workbook list of its own.
std::shared_ptr<AutomationObject> SpreadsheetServer::create(std::string_view programmaticId) {
    if (programmaticId != "Excel.Application")
        throw AutomationError("Invalid class string: " + std::string(programmaticId));
    return std::make_shared<Application>();
}

}  // namespace quillmark
