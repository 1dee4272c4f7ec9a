/*
 * Builds the list of column types on the first call and returns a reference to that same constant
 * list from then on, so its callers share one copy.
 */
#include "import/type_pick_list.h"

namespace vardelo::import {

const QStringList& typePickList() {
  static const QStringList types = {"TINYINT",     "SMALLINT",    "MEDIUMINT",    "INTEGER",      "BIGINT",
                                    "FLOAT",       "DOUBLE",      "DATE",         "DATETIME",     "CHAR(1)",
                                    "CHAR(3)",     "CHAR(5)",     "VARCHAR(8)",   "VARCHAR(15)",  "VARCHAR(30)",
                                    "VARCHAR(50)", "VARCHAR(80)", "VARCHAR(150)", "VARCHAR(250)", "TINYTEXT",
                                    "TEXT",        "BLOB"};
  return types;
}

}  // namespace vardelo::import
