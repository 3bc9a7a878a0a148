/*
 * Fills a ClientFilter from command-line options, making the same choices the main window's filter
 * bar makes, and supplies the usage text for those options. Each option found is taken out of
 * args, so the caller can then check that nothing unknown is left.
 */
#include "cli/clientlistoptions.h"

#include "cli/cli.h"
#include "register/clientfilter.h"

namespace Cli {

bool takeClientListOptions(QStringList& args, ClientFilter& filter, const QString& balanceFlag)
{
    // ok is shared by every takeOption call. A missing value clears it, but the loop goes on, so
    // all options are still taken out of args before false is returned.
    bool ok = true;
    const struct {
        QString flag;
        // A pointer to a string member of the filter lets one loop fill every field. --tariff
        // fills variant, and the flag named by balanceFlag fills balance.
        QString ClientFilter::*member;
    } options[] = {{QStringLiteral("--surname"), &ClientFilter::surname}, {QStringLiteral("--street"), &ClientFilter::street},
                   {QStringLiteral("--house"), &ClientFilter::house},     {QStringLiteral("--block"), &ClientFilter::block},
                   {QStringLiteral("--flat"), &ClientFilter::flat},       {QStringLiteral("--contract"), &ClientFilter::contract},
                   {QStringLiteral("--phone"), &ClientFilter::phone},     {QStringLiteral("--mobile"), &ClientFilter::mobile},
                   {QStringLiteral("--tariff"), &ClientFilter::variant},  {balanceFlag, &ClientFilter::balance}};
    for (const auto& o : options) {
        const QString v = takeOption(args, o.flag, &ok);
        if (!v.isNull())
            filter.*o.member = v;
    }
    filter.exact = takeFlag(args, QStringLiteral("--exact"));
    // Only "street" and "name" are known sort orders. Any other given value returns false, after
    // all the other options have already been taken out.
    const QString sort = takeOption(args, QStringLiteral("--sort"), &ok);
    if (sort == QLatin1String("street"))
        filter.sortBy(ClientFilter::AddressOrder, false);
    else if (sort == QLatin1String("name"))
        filter.sortBy(ClientFilter::NameOrder, false);
    else if (!sort.isNull())
        return false;
    return ok;
}

const char* clientListUsage()
{
    return "[--surname S] [--street S] [--house H] [--block B] [--flat F] [--contract C] [--phone P]\n"
           "        [--mobile M] [--tariff N] [--balance X] [--exact] [--sort street|name]";
}

} // namespace Cli
