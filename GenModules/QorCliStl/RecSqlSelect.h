// RecSqlSelect: runs the SELECT clause of a statement. It fills the result
// view with the rows of the FROM tables (one table, or a master with its
// joined details) that satisfy the WHERE clause, and records the selected
// columns as the select list; the view's tables show only those columns.
//
// "SELECT name [, name ...] FROM system;" lists server parameters instead:
// one row with one text column per token of the list, named by the token and
// holding the parameter's value (the error's text when it cannot be read).
//
// The message becomes "%i row selected."; the number of rows is counted from
// the view when the executor's message is read. Errors are library
// exceptions (QorExceptBase). Single-threaded.
#pragma once

#include <vector>

#include "GenModules/QorCliStl/RecSqlBase.h"

class RecSqlSelect : public RecSqlBase {
  public:
    RecSqlSelect();
    // Works on copies of the view and the map (the view keeps its map).
    RecSqlSelect(const RecView& view, const DbDescMap& map);
    explicit RecSqlSelect(RecSqlBase& other);
    ~RecSqlSelect() override;

    // `cursor` stands on the first token after "SELECT", `end` just past the
    // statement's ";". On return the cursor stands on the token that ended
    // the clause ("ORDER" or ";").
    void Execute(Position* cursor, Position* end);
    const std::vector<SelectColumn>& GetSelectList() const { return selectList_; }

  private:
    // The ORDER BY column at `column` as the sort will look it up in the
    // master table showing the columns chosen: 2003 at it when it is none.
    void CheckOrderColumn(Position column, const SelectFields& fields);
    // The server parameters named by the tokens of [first, last).
    void ListServerParams(Position first, Position last);
};
