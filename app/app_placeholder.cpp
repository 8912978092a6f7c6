// Replaced by the application logic.
namespace pw::app {}
