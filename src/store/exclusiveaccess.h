#pragma once

#include <QString>

// Operations that change all clients, change the schema or replace the database run only when
// this copy is the only one connected.
namespace ExclusiveAccess {
enum class Wording { Operation, Undo };

// Empty when this copy is alone (fewer than two copies connected); otherwise the refusal
// message naming the other computers.
QString refusal(const QString& databaseFolder, Wording wording = Wording::Operation);
// Throws Refusal with that message when other copies are connected.
void require(const QString& databaseFolder, Wording wording = Wording::Operation);
} // namespace ExclusiveAccess

// The login number of this copy: given at every opening, kept in nastr "logincount".
namespace LoginNumber {
// candidate = the number of other copies connected now.
int choose(int candidate, int storedLoginCount);
} // namespace LoginNumber
