// Keeps the per-module library non-empty whatever else it holds.
namespace vms_module {
int anchor = 0;
}
