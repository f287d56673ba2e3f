// The loadable add-on image.  Its code comes from the add-on and pipeline
// libraries, linked in whole; this file only gives the image a source.
