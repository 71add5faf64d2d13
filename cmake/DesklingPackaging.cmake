# Building the Debian package (cpack -G DEB).
