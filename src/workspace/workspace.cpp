// The workspace layer starts here; its services follow in their own files.
namespace quorrel::workspace {
}
