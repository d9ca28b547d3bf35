// The direct key builder: a character expression made only of fields of
// the expression's own area, joined with + (UPPER(NAME)+DTOS(BORN),
// SUBSTR(CODE,1,4)+STR(QTY,6)+NAME), is compiled a second time into a
// list of pieces, each written straight from the record into the result:
//   a C field, or the constant part of it that SUBSTR takes   bytes copied
//   UPPER of those                                            bytes upper-cased
//   DTOS of a D field                                         YYYYMMDD or blanks
//   STR of an N or F field with constant width and decimals  evaluated as a call
// Every piece gives what the interpreter's nodes give, byte for byte; the
// builder only saves the walk of the tree and the copies between its nodes.
//
// Invariants:
//  (1) Program::direct is empty, or its pieces, in order, concatenated, are
//      the root's value whenever the interpreter succeeds on the record.
//  (2) A record the builder cannot serve (no record buffer, a result longer
//      than kMaxString) is left to the interpreter, which reports it.
// Used by the parser (PlanDirectKey) and the evaluator (BuildDirectKey).
#pragma once

#include "host/expr/program.h"

namespace quoril::expr {

// Fills program->direct when the whole program is such an expression.
void PlanDirectKey(Program* program);

// Builds the value of a program with a plan. False when the record must be
// left to the interpreter (invariant 2) or a STR piece failed (the machine
// then holds nothing: the interpreter runs again and reports it).
bool BuildDirectKey(Machine& m, Value* out);

}  // namespace quoril::expr
