// Replaced by the file interface.
namespace pw::files {}
