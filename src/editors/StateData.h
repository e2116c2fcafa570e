#pragma once
// The scene editor's records: one StateData per scene object per named scene state, the records of
// one state keyed by object path in the order they were made (StateRecords), and the plain list the
// host and the editor scripts hand each other when the state file is read or written
// (StateDataList). A state's records may be shared by several states (paste); they are held by
// shared pointers for that.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace editors {

struct StateData {
    std::string stateName;
    std::string objectPath;  // names from the scene root down, joined by "/"
    bool active = false;
    std::string animationName;
    int animationIndex = -1;
};

class StateDataList {
public:
    void Add(std::shared_ptr<StateData> record);
    int Count() const { return static_cast<int>(records_.size()); }
    // Null for an index outside 0 to Count() - 1.
    std::shared_ptr<StateData> Get(int index) const;
    const std::vector<std::shared_ptr<StateData>>& records() const { return records_; }

private:
    std::vector<std::shared_ptr<StateData>> records_;
};

// Records by object path, in insertion order; putting a path again replaces its record in place.
class StateRecords {
public:
    void Put(std::shared_ptr<StateData> record);
    // Null when the path has no record.
    std::shared_ptr<StateData> Find(const std::string& objectPath) const;
    const std::vector<std::shared_ptr<StateData>>& records() const { return records_; }
    size_t size() const { return records_.size(); }

private:
    std::vector<std::shared_ptr<StateData>> records_;
    std::unordered_map<std::string, size_t> index_;
};

// Whether objects under this path keep what the scene gives them ("buyao..." and "sky...").
bool IsUnrecordedPath(const std::string& objectPath);

}  // namespace editors
