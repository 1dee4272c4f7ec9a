// What SHOW GRANTS lines give a login on a table, as the run reads them before sending rows.
#include <gtest/gtest.h>

#include "import/grants.h"

namespace {

using vardelo::import::privilegesOn;
namespace g = vardelo::import;

TEST(Grants, PrivilegesOnATableComeFromEveryLevelAndTheLoginsRoles) {
  // ALL PRIVILEGES must come out as exactly these six bits, while USAGE adds none.
  const unsigned all = g::kCreate | g::kDrop | g::kAlter | g::kInsert | g::kDelete | g::kSelect;
  struct Case {
    const char* what;
    // Roles are followed through one another: u holds r1 and r1 holds r2, so INSERT from the one
    // and ALTER from the other add up.
    std::vector<std::string> grants;
    const char* database;
    // An empty name stands for a table still to be made, for which a grant on one existing table
    // counts for nothing.
    const char* table;
    // No value means that the lines do not settle the answer, which is not the same as 0, a
    // definite "none". A partial revoke gives no value even beside a global ALL PRIVILEGES.
    std::optional<unsigned> granted;
  };
  // In a grant's database name % is a wildcard and \_ a plain underscore, so `sh\_%` covers sh_op
  // but not shop; the second backslash below is for C++. A doubled backtick inside quotes is one
  // backtick.
  const std::vector<Case> cases = {
      {"global", {"GRANT ALL PRIVILEGES ON *.* TO `root`@`localhost` WITH GRANT OPTION"}, "shop", "orders", all},
      {"database, with a password line",
       {"GRANT USAGE ON *.* TO `u`@`%` IDENTIFIED BY PASSWORD '*7B9E'",
        "GRANT SELECT, INSERT, CREATE, DROP ON `shop`.* TO `u`@`%`"},
       "shop",
       "orders",
       g::kSelect | g::kInsert | g::kCreate | g::kDrop},
      {"another database's", {"GRANT ALL PRIVILEGES ON `other`.* TO `u`@`%`"}, "shop", "orders", 0u},
      {"a pattern, its _ escaped", {"GRANT ALTER ON `sh\\_%`.* TO `u`@`%`"}, "sh_op", "orders", g::kAlter},
      {"a pattern that does not match", {"GRANT ALTER ON `sh\\_%`.* TO `u`@`%`"}, "shop", "orders", 0u},
      {"the table's own, not a column's",
       {"GRANT SELECT (`a`), DELETE ON `shop`.`orders` TO `u`@`%`"},
       "shop",
       "orders",
       g::kDelete},
      {"another table's", {"GRANT DELETE ON `shop`.`order``s` TO `u`@`%`"}, "shop", "orders", 0u},
      {"a quoted table name", {"GRANT DELETE ON `shop`.`order``s` TO `u`@`%`"}, "shop", "order`s", g::kDelete},
      {"a new table of the database: not a table's grant",
       {"GRANT DELETE ON `shop`.`orders` TO `u`@`%`"},
       "shop",
       "",
       0u},
      {"a routine's", {"GRANT EXECUTE ON PROCEDURE `shop`.`p` TO `u`@`%`"}, "shop", "orders", 0u},
      {"roles listed with their grants",
       {"GRANT `r1` TO `u`@`%`", "GRANT USAGE ON *.* TO `u`@`%`", "GRANT `r2` TO `r1`",
        "GRANT INSERT ON `shop`.* TO `r1`", "GRANT ALTER ON `shop`.* TO `r2`"},
       "shop",
       "orders",
       g::kInsert | g::kAlter},
      {"a role whose grants are not listed",
       {"GRANT `r1`@`%` TO `u`@`%`", "GRANT USAGE ON *.* TO `u`@`%`"},
       "shop",
       "orders",
       std::nullopt},
      {"a partial revoke",
       {"GRANT ALL PRIVILEGES ON *.* TO `u`@`%`", "REVOKE DROP ON `shop`.* FROM `u`@`%`"},
       "shop",
       "orders",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(privilegesOn(c.grants, c.database, c.table), c.granted);
  }
}

}  // namespace
