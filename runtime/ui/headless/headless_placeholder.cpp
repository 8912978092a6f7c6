// Replaced by the headless platform.
namespace pw::ui {}
