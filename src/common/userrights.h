#pragma once

#include <array>
#include <cstddef>

// The rights of a user, the columns zu1 … zu12 of Polnom. zu7 is not a right (on the
// administrator's row it says whether a password is asked at start); zu11 and zu12 carry no
// right either.
enum class Right {
    EnterPayments = 1,       // zu1
    EditOwnPayments = 2,     // zu2
    EditOthersPayments = 3,  // zu3
    EditCharges = 4,         // zu4
    EditClients = 5,         // zu5
    Statistics = 6,          // zu6
    EditPeriods = 8,         // zu8
    EditRequests = 9,        // zu9
    EditExpenses = 10,       // zu10
};

// The rights flags in force for the logged-in user.
class UserRights {
public:
    static UserRights all();
    static UserRights none() { return {}; }
    bool has(Right r) const { return m_flags[std::size_t(r)]; }
    void set(Right r, bool on) { m_flags[std::size_t(r)] = on; }
    bool operator==(const UserRights&) const = default;

private:
    std::array<bool, 13> m_flags{};
};
