/*
 * Keeps, per thread, a list of distinct FileManager pointers and a list of uses, each use tying
 * one manager to one procedure with a purpose and an open count. AddUse creates a use or raises
 * its purpose. CountUp and CountDown move the count of the manager's latest use, and CountDown
 * drops the use when its count falls to zero. Unregister drops the manager together with all its
 * uses.
 */
#include "framework/file_registry.h"

#include <algorithm>

namespace dbprobe::framework {

// Each thread gets its own registry, so threads never see each other's managers or uses.
FileRegistry& ThreadFileRegistry() {
    thread_local FileRegistry registry;
    return registry;
}

void FileRegistry::Register(FileManager* manager) {
    if (!Registered(manager)) managers_.push_back(manager);
}

void FileRegistry::Unregister(FileManager* manager) {
    managers_.erase(std::remove(managers_.begin(), managers_.end(), manager), managers_.end());
    RemoveUses(manager);
}

bool FileRegistry::Registered(const FileManager* manager) const {
    return std::find(managers_.begin(), managers_.end(), manager) != managers_.end();
}

FileUse& FileRegistry::AddUse(FileManager* manager, const std::string& procedure, int purpose,
                              bool& shared) {
    // shared reports that another procedure already has a use of this manager; it stays false when
    // the pair itself already exists.
    shared = false;
    for (FileUse& use : uses_)
        if (use.manager == manager && use.procedure == procedure) {
            use.purpose = std::max(use.purpose, purpose);
            return use;
        }
    for (const FileUse& use : uses_)
        if (use.manager == manager) shared = true;
    // The returned reference points into a vector, so it is valid only until the next use is
    // added.
    uses_.push_back({procedure, manager, purpose, 0, {}});
    return uses_.back();
}

void FileRegistry::CountUp(FileManager* manager) {
    // Searching from the back finds the manager's most recent use.
    for (auto it = uses_.rbegin(); it != uses_.rend(); ++it)
        if (it->manager == manager) {
            ++it->count;
            return;
        }
}

bool FileRegistry::CountDown(FileManager* manager, FileUse& removed) {
    for (auto it = uses_.rbegin(); it != uses_.rend(); ++it)
        if (it->manager == manager) {
            // At zero or below the use is copied out and erased; std::next(it).base() is the
            // forward iterator to that same element.
            if (--it->count > 0) return false;
            removed = *it;
            uses_.erase(std::next(it).base());
            return true;
        }
    return false;
}

void FileRegistry::RemoveUses(FileManager* manager) {
    uses_.erase(std::remove_if(uses_.begin(), uses_.end(),
                               [manager](const FileUse& u) { return u.manager == manager; }),
                uses_.end());
}

}  // namespace dbprobe::framework
