// What a view holds, as short texts for a test's expectations.
#pragma once

#include <string>
#include <vector>

#include "FixtureService.h"

class RecView;

namespace qortest {

// The row combinations NextRow steps through from where the view stands:
// the fields (each "TABLE.FIELD", any table of the tree, child views'
// included) of each combination, their texts joined by "/". A name that
// matches no table, or more than one, fails the test.
Lines JoinRows(RecView& view, const std::vector<std::string>& fields);

}  // namespace qortest
