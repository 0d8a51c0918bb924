#pragma once
// Objects that pages hold by number (images, menus): one table per application, usable from any
// thread. A page drops its hold with resources|close; others holding the object keep it.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "framework/app.h"

namespace trellis::plugins {

class Resource {
  public:
    virtual ~Resource() = default;
};

using Rid = std::uint32_t;

class ResourceTable {
  public:
    // A new id, never 0 and never one in use.
    Rid add(std::shared_ptr<Resource> resource);
    // Puts `resource` back under its old id when that id is free again.
    void restore(Rid rid, std::shared_ptr<Resource> resource);
    std::shared_ptr<Resource> get(Rid rid) const;
    template <class T>
    std::shared_ptr<T> get_as(Rid rid) const {
        return std::dynamic_pointer_cast<T>(get(rid));
    }
    // False when no resource has this id.
    bool close(Rid rid);
    std::size_t size() const;

  private:
    mutable std::mutex m_mutex;
    std::map<Rid, std::shared_ptr<Resource>> m_items;
    Rid m_next = 1;
};

// The application's table, made on first use.
std::shared_ptr<ResourceTable> resource_table(App app);

// "resource id <rid> is invalid"
std::string invalid_rid_text(Rid rid);

}  // namespace trellis::plugins
