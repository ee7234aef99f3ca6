// Keeps a layer that has no sources yet a valid library.
