// Tomrek's job: the store database links work-sheet items to the store
// movements, reservations and advance bookings they came from, and a link can
// outlive its item. RepairWorkSheetItems walks the three link tables and, for
// every link whose item is in neither the item table nor its log table but
// whose work sheet, source record and article still exist, creates the item
// again from the source record and the article. It runs inside the caller's
// transaction and opens none of its own; links it cannot repair are passed
// over silently.
#pragma once

#include <cstdint>
#include <string>

class DbDescMap;

// Items created per pass.
struct WorkItemCounts {
    int32_t items = 0;            // from store movements
    int32_t reservations = 0;     // from reservations
    int32_t advanceBookings = 0;  // from advance bookings
};

// Runs the three passes over the databases "store", "work" and "ciktorzs" of
// the map and adds what it creates to `counts`. Always 0; library exceptions
// pass through (the caller rolls back).
int RepairWorkSheetItems(DbDescMap& map, WorkItemCounts& counts);

// The three count lines: items, advance bookings, reservations (no line feed
// at the end).
std::string FormatCounts(const WorkItemCounts& counts);
