/*
 * Switches on every defined right; flag indexes 0, 7, 11 and 12 stay false.
 */
#include "common/userrights.h"

UserRights UserRights::all()
{
    UserRights r;
    for (Right right : {Right::EnterPayments, Right::EditOwnPayments, Right::EditOthersPayments, Right::EditCharges,
                        Right::EditClients, Right::Statistics, Right::EditPeriods, Right::EditRequests,
                        Right::EditExpenses})
        r.set(right, true);
    return r;
}
