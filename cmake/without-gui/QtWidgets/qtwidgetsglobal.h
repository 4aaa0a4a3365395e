// Stands before Qt's own header in the media helper's include path: every header of Qt's widgets
// module includes this one first.
#error "The media helper uses Qt Core only: Qt's GUI and widgets stay in the player."
