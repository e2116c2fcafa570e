/*
 * Holds state records in plain order and by path, ignoring null records in both containers.
 */
#include "editors/StateData.h"

namespace editors {

void StateDataList::Add(std::shared_ptr<StateData> record) {
    if (record) records_.push_back(std::move(record));
}

std::shared_ptr<StateData> StateDataList::Get(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return records_[static_cast<size_t>(index)];
}

void StateRecords::Put(std::shared_ptr<StateData> record) {
    if (!record) return;
    // The size before the push is the slot the new record will take. For a known path try_emplace
    // changes nothing and gives the old slot.
    const auto [at, added] = index_.try_emplace(record->objectPath, records_.size());
    if (added) {
        records_.push_back(std::move(record));
    } else {
        records_[at->second] = std::move(record);
    }
}

std::shared_ptr<StateData> StateRecords::Find(const std::string& objectPath) const {
    const auto at = index_.find(objectPath);
    return at == index_.end() ? nullptr : records_[at->second];
}

bool IsUnrecordedPath(const std::string& objectPath) {
    // Plain prefix tests from the scene root: "skylight/lamp" matches, "Stage/sky" does not.
    return objectPath.starts_with("buyao") || objectPath.starts_with("sky");
}

}  // namespace editors
