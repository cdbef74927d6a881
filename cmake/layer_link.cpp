// Linked with one whole core library and the quiet shell procedures: the link fails when the
// library calls into a layer above it.
int main() { return 0; }
