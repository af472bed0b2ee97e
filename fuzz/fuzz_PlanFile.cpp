// A plan file is whatever a person or a spreadsheet wrote: any bytes must give rows or an
// error, never both, and the rows must survive being written out and read again.
#include "control/PlanFile.h"

#include <cstdlib>

using namespace dravon::face;

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameRows(const std::vector<PlanRow>& a, const std::vector<PlanRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].mac != b[i].mac || a[i].name != b[i].name || a[i].ip != b[i].ip || a[i].mask != b[i].mask ||
            a[i].gateway != b[i].gateway || a[i].temporary != b[i].temporary ||
            a[i].removeAddress != b[i].removeAddress)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PlanFile plan = parsePlan(bytes);
    if (plan.error) {
        require(plan.rows.empty());
        require(!planFileErrorText(QStringLiteral("plan"), *plan.error).isEmpty());
        return 0;
    }
    for (const PlanRow& row : plan.rows)
        require(row.line >= 1 && !(row.name && row.name->isEmpty()));
    for (const bool json : {false, true}) {
        const PlanFile again = parsePlan(json ? writePlanJson(plan.rows) : writePlanCsv(plan.rows));
        require(!again.error && sameRows(again.rows, plan.rows));
    }
    return 0;
}
