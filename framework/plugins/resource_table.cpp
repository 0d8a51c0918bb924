/*
 * Keeps shared objects under numeric ids, with each access to the map made under one mutex. Ids
 * come from a counter that moves past those still in use, and lookups hand out shared ownership.
 */
#include "framework/plugins/resource_table.h"

#include <string>

namespace trellis::plugins {

Rid ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    while (m_next == 0 || m_items.count(m_next)) ++m_next;
    Rid rid = m_next++;
    m_items.emplace(rid, std::move(resource));
    return rid;
}

void ResourceTable::restore(Rid rid, std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    // emplace leaves an existing entry alone, so an id taken in the meantime keeps its newer
    // object and this one is not stored.
    if (rid != 0) m_items.emplace(rid, std::move(resource));
}

std::shared_ptr<Resource> ResourceTable::get(Rid rid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(rid);
    // The returned pointer keeps the object alive even if another thread closes the id right
    // afterwards.
    return it == m_items.end() ? nullptr : it->second;
}

bool ResourceTable::close(Rid rid) {
    std::shared_ptr<Resource> dropped;  // released after the lock: a destructor may take time
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(rid);
    if (it == m_items.end()) return false;
    dropped = std::move(it->second);
    m_items.erase(it);
    return true;
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

std::shared_ptr<ResourceTable> resource_table(App app) {
    if (auto table = app.state<ResourceTable>()) return table;
    // The first registration wins, so two first uses still share one table.
    app.manage(std::make_shared<ResourceTable>());
    return app.state<ResourceTable>();
}

std::string invalid_rid_text(Rid rid) {
    return "resource id " + std::to_string(rid) + " is invalid";
}

}  // namespace trellis::plugins
