// Anchors the support library; fixtures live in their own files.
namespace quorrel::test {
}
