// Replaced by the keyed-file driver.
namespace pw::keyed {}
