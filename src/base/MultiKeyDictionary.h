#pragma once
// MultiKeyDictionary<T1, T2, T3>: a dictionary from T1 to an inner dictionary from T2 to T3.
//
// It is the outer dictionary itself, so size, find, erase and iteration are there as usual.
// operator[] creates and stores an empty inner dictionary for a new key (reading never fails);
// ContainsKey never creates one.
#include <unordered_map>

template <class T1, class T2, class T3>
class MultiKeyDictionary : public std::unordered_map<T1, std::unordered_map<T2, T3>> {
public:
    using Outer = std::unordered_map<T1, std::unordered_map<T2, T3>>;
    using Outer::Outer;

    bool ContainsKey(const T1& key1) const { return this->find(key1) != this->end(); }

    bool ContainsKey(const T1& key1, const T2& key2) const {
        const auto it = this->find(key1);
        return it != this->end() && it->second.find(key2) != it->second.end();
    }
};
