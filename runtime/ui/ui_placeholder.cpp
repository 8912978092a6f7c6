// Replaced by the event engine.
namespace pw::ui {}
